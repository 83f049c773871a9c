// When the program's threads start, and how a run ends when they cannot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "cgroup.h"
#include "outcome.h"
#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// ---------------------------------------------------------------------------
// When threads start, seen by strace: the threads a run creates, and its
// lines on standard output, line-buffered by stdbuf so that each is written
// when it is printed.

struct TracedRun {
    ProcessResult run;
    std::vector<std::string> events;  // "thread", or a line written to standard output
    std::string reason;               // why no trace could be had
};

TracedRun run_traced(const std::vector<std::string>& args, unsigned long long address_space_limit) {
    TracedRun traced;
    if (!program_on_path("strace")) {
        traced.reason = "strace is not installed";
        return traced;
    }
    const std::string trace = ::testing::TempDir() + "korvanex-trace-" + std::to_string(getpid());
    ProcessOptions options;
    options.argv = {"strace", "-f", "-qq", "-o", trace, "-e", "trace=clone,clone3,write", "-s", "64",
                    "stdbuf", "-oL", korvanex_path()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.address_space_limit = address_space_limit;
    traced.run = run_process(options);
    const std::string text = read_text(trace);
    unlink(trace.c_str());
    if (text.empty()) {
        traced.reason = "strace could not trace the program: " + traced.run.err;
        return traced;
    }
    const std::regex written(R"(write\(1, "((\\.|[^"\\])*))");
    for (const std::string& line : split_lines(text)) {
        std::smatch m;
        if (std::regex_search(line, std::regex(R"(clone3?\(.*CLONE_THREAD)"))) {
            traced.events.push_back("thread");
        } else if (std::regex_search(line, m, written)) {
            traced.events.push_back(m[1].str());
        }
    }
    return traced;
}

std::size_t threads_started(const std::vector<std::string>& events) {
    std::size_t count = 0;
    for (const std::string& e : events) if (e == "thread") ++count;
    return count;
}

// The position of the first event that begins with `prefix`.
std::size_t first_event(const std::vector<std::string>& events, const std::string& prefix) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].rfind(prefix, 0) == 0) return i;
    }
    return events.size();
}

// A run whose test buffer cannot be reserved makes no OpenMP setting and
// starts no thread.
TEST(ThreadStart, FailedReservationStartsNoThread) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    const TracedRun traced = run_traced({"--size-mb", "3000"}, 512 * kMiB);
    if (!traced.reason.empty()) GTEST_SKIP() << traced.reason;
    if (traced.run.exit_code != 3) GTEST_SKIP() << "the buffer fitted: too little memory for a buffer above the limit";
    EXPECT_EQ(traced.run.err, "slice reservation failed\n");
    EXPECT_EQ(threads_started(traced.events), 0u);
}

// A default run is one thread until section [3] has printed its single-thread
// result; the workers start between that line and the all-thread result.
TEST(ThreadStart, WorkersStartOnlyForTheAllThreadMeasurement) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "AddressSanitizer's runtime must come before stdbuf's library";
    const TracedRun traced = run_traced({}, 0);
    if (!traced.reason.empty()) GTEST_SKIP() << traced.reason;
    ASSERT_EQ(traced.run.exit_code, completed_status()) << traced.run.err;
    const std::vector<std::string>& events = traced.events;
    const std::size_t first_thread = first_event(events, "thread");
    if (!run_starts_workers()) {
        EXPECT_EQ(first_thread, events.size()) << "a run without an all-thread measurement starts no thread";
        return;
    }
    const std::size_t single = first_event(events, "    single thread ");
    const std::size_t peak = first_event(events, "    peak (");
    ASSERT_LT(single, events.size());
    ASSERT_LT(peak, events.size());
    EXPECT_GT(first_thread, single) << "a thread started before the single-thread measurement ended";
    EXPECT_LT(first_thread, peak);
    EXPECT_GE(threads_started(events), static_cast<std::size_t>(own_processor_count() - 1));
}

// ---------------------------------------------------------------------------
// Limits that keep the workers from starting. The run ends with status 4 and
// "thread start failed", its report complete up to the single-thread line.

void expect_thread_start_failure(const ProcessResult& run, ReportShape shape) {
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0) << run.err;
    EXPECT_EQ(run.exit_code, 4) << run.err;
    EXPECT_EQ(run.err, "thread start failed\n");
    shape.stops_after_single_thread = true;
    expect_lines(run.out, expected_report(shape));
}

// Unused user ids, one per test process, from here on.
constexpr unsigned kFirstPrivateUid = 50000;

// RLIMIT_NPROC binds only an unprivileged user: run as root, the test drops
// to an unused user id. With room for the process alone, or for part of the
// team (the user's other processes count too, so never more).

TEST(ThreadStartLimit, ProcessLimitOfAnUnprivilegedUser) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "the leak check of AddressSanitizer needs a thread at exit";
    if (!run_starts_workers()) GTEST_SKIP() << "this machine's run starts no worker thread";
    const ProgramOthersCanRun program(korvanex_path());
    if (program.path().empty()) GTEST_SKIP() << "a user of its own cannot reach the program: " << program.reason();
    const unsigned long long team = static_cast<unsigned long long>(own_processor_count());
    for (const unsigned long long limit : {1ULL, 1 + (team - 1) / 2}) {
        SCOPED_TRACE("RLIMIT_NPROC " + std::to_string(limit));
        ProcessOptions options;
        options.argv = {program.path(), "--normal"};
        // A user of its own: the limit counts every process of the user, and
        // other tests run processes as nobody at the same time.
        if (geteuid() == 0) options.user = "#" + std::to_string(kFirstPrivateUid + static_cast<unsigned>(getpid()) % 10000u);
        options.process_limit = limit;
        expect_thread_start_failure(run_process(options), normal_run_shape());
    }
}

// A pids cgroup that holds the process alone.
TEST(ThreadStartLimit, PidsCgroupOfOneTask) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "the leak check of AddressSanitizer needs a thread at exit";
    if (!run_starts_workers()) GTEST_SKIP() << "this machine's run starts no worker thread";
    TestCgroup cgroup("pids");
    if (!cgroup.set("pids.max", "1")) GTEST_SKIP() << "no pids cgroup can be made: " << cgroup.reason;
    expect_thread_start_failure(run_process(in_cgroup(cgroup.procs, {"--normal"})), normal_run_shape());
}

// The check before the team passes with the workers' own stack size, but the
// OpenMP runtime then asks for the far larger stacks of OMP_STACKSIZE, which
// the address space cannot hold, and gives up with its own exit status 1.
// The run still ends with status 4.
TEST(ThreadStartLimit, RuntimeThatFailsAfterTheCheck) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    if (!run_starts_workers()) GTEST_SKIP() << "this machine's run starts no worker thread";
    ProcessOptions options;
    options.argv = {korvanex_path(), "--normal"};
    options.set_env = {"OMP_STACKSIZE=2G"};
    options.address_space_limit = 1024 * kMiB;
    const ProcessResult run = run_process(options);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0) << run.err;
    EXPECT_EQ(run.exit_code, 4) << run.err;
    // The runtime's own message comes first; the run's line is the last.
    const std::string ours = "thread start failed\n";
    ASSERT_GE(run.err.size(), ours.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - ours.size()), ours) << run.err;
    for (const std::string& line : split_lines(run.err.substr(0, run.err.size() - ours.size()))) {
        if (!line.empty()) {
            EXPECT_EQ(line.rfind("libgomp: ", 0), 0u) << line;
        }
    }
    ReportShape shape = normal_run_shape();
    shape.stops_after_single_thread = true;
    expect_lines(run.out, expected_report(shape));
}

}  // namespace
}  // namespace korvanex::testing
