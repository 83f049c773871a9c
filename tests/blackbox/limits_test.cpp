#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "outcome.h"
#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

constexpr unsigned long long kMiB = 1ULL << 20;

// From a limit that leaves room for little more than the program and its
// worker threads up to ample room, a --normal run ends with status 0 or 3 and
// exactly that outcome's lines, never by a signal or by the OpenMP runtime
// giving up. Between the two the limit stops the 64 MiB arena but not the
// smaller test buffer: the arena's failure line appears and the run passes.
TEST(AddressSpaceLimit, EveryLimitEndsInADefinedWay) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    const unsigned long long threads = static_cast<unsigned long long>(own_processor_count());
    const unsigned long long lowest = (16 + threads) * kMiB;
    const unsigned long long steps[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 128, 256};
    bool arena_failed_and_run_went_on = false;
    ProcessResult run;
    for (const unsigned long long step : steps) {
        const unsigned long long limit = lowest + step * kMiB;
        SCOPED_TRACE("address-space limit " + std::to_string(limit / kMiB) + " MiB");
        ProcessOptions options;
        options.argv = {korvanex_path(), "--normal"};
        options.address_space_limit = limit;
        run = run_process(options);
        expect_defined_outcome(run, normal_run_shape());
        if (run.exit_code != 3 && run.err == "arena reservation failed\n") arena_failed_and_run_went_on = true;
    }
    EXPECT_TRUE(arena_failed_and_run_went_on) << "no limit stopped the arena alone";
    EXPECT_EQ(run.err, "") << "the ample limit";
    EXPECT_EQ(run.exit_code, completed_status()) << "the ample limit";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A memory cgroup made for one test below the test's own, removed again at
// the end. `reason` says why none could be made.
struct MemoryCgroup {
    std::string dir;
    std::string procs;  // the file a process joins it by
    std::string reason;

    explicit MemoryCgroup(unsigned long long limit) {
        if (geteuid() != 0) {
            reason = "not root";
            return;
        }
        // The hierarchy that holds the memory controller: v1's own, or v2's.
        const std::string membership = read_file("/proc/self/cgroup");
        std::smatch m;
        const std::string child = "/korvanex-test-" + std::to_string(getpid());
        if (std::regex_search(membership, m, std::regex(R"((^|\n)\d+:([^:\n]*,)?memory(,[^:\n]*)?:([^\n]*))"))) {
            make(std::string("/sys/fs/cgroup/memory") + m[4].str() + child, "memory.limit_in_bytes", limit);
            if (!dir.empty()) write_file(dir + "/memory.memsw.limit_in_bytes", std::to_string(limit));
        } else if (std::regex_search(membership, m, std::regex(R"((^|\n)0::([^\n]*))"))) {
            const std::string parent = (exists("/sys/fs/cgroup/cgroup.controllers") ? "/sys/fs/cgroup" : "/sys/fs/cgroup/unified") + m[2].str();
            write_file(parent + "/cgroup.subtree_control", "+memory");
            make(parent + child, "memory.max", limit);
            if (!dir.empty()) write_file(dir + "/memory.swap.max", "0");
        } else {
            reason = "no memory cgroup hierarchy in /proc/self/cgroup";
        }
    }

    void make(const std::string& path, const std::string& limit_file, unsigned long long limit) {
        if (mkdir(path.c_str(), 0755) != 0) {
            reason = "cannot create " + path + ": " + std::strerror(errno);
            return;
        }
        dir = path;
        if (!write_file(dir + "/" + limit_file, std::to_string(limit)) ||
            std::stoull("0" + read_file(dir + "/" + limit_file)) != limit) {
            reason = "cannot set " + dir + "/" + limit_file;
            return;
        }
        procs = dir + "/cgroup.procs";
    }

    ~MemoryCgroup() {
        if (!dir.empty()) rmdir(dir.c_str());
    }
};

// A default run in a container whose memory limit is far below the machine's
// memory sizes its buffer from the limit, and finishes.
TEST(MemoryCgroupLimit, DefaultRunSizesItsBufferFromTheLimit) {
    constexpr unsigned long long kLimit = 512 * kMiB;
    const MemoryCgroup cgroup(kLimit);
    if (cgroup.procs.empty()) GTEST_SKIP() << "no memory cgroup of 512 MiB can be made: " << cgroup.reason;
    ProcessOptions options;
    // The shell joins the cgroup, then becomes the program.
    options.argv = {"/bin/sh", "-c", "echo $$ > \"$1\" && shift && exec \"$@\"", "sh", cgroup.procs, korvanex_path()};
    const ProcessResult run = run_process(options);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0) << "killed: the buffer did not fit the cgroup";
    ReportShape shape = floor_run_shape();
    shape.policy = R"(\d+\.\d\d% of total RAM -> \d+\.\d MiB \(32 MiB floor, 4096 MiB cap, 40% of available\))";
    shape.buffer = R"(\d+\.\d\d MiB \((\d+) bytes\), xorshift32)";
    shape.checksum = R"(-?\d+)";
    expect_lines(run.out, expected_report(shape));
    EXPECT_NE(run.out.find("    memory             0.5 GiB total, "), std::string::npos) << run.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(\((\d+) bytes\))")));
    EXPECT_LE(std::stoull(m[1].str()), kLimit * 4 / 10) << "at most 40% of the cgroup's memory";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, completed_status());
}

}  // namespace
}  // namespace korvanex::testing
