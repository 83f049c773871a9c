// korvanex-report as a user runs it: on reports that the built korvanex
// writes, and with korvanex run by `korvanex-report run`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "companion_files.h"
#include "host.h"
#include "run_process.h"
#include "sanitizer.h"
#include "sample_reports.h"

namespace korvanex::report {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using korvanex::testing::completed_status;
using korvanex::testing::host_avx2_usable;
using korvanex::testing::kEmulator;
using korvanex::testing::kMiB;
using korvanex::testing::ProcessOptions;
using korvanex::testing::ProcessResult;
using korvanex::testing::program_on_path;
using korvanex::testing::run_process;
using testing::companion;
using testing::fake_benchmark;
using testing::read_file;
using testing::scratch;
using testing::write_file;

// Runs the built benchmark itself, not the companion. Callers that leave out the limit pass 0, and
// each run gets 300 seconds, a timeout that companion() does not set.
ProcessResult korvanex_run(std::vector<std::string> argv, unsigned long long address_space_limit = 0) {
    ProcessOptions options;
    options.argv = std::move(argv);
    options.address_space_limit = address_space_limit;
    options.timeout_seconds = 300;
    return run_process(options);
}

// Formats one piece of the rendered report into a 512-byte buffer and appends it. vsnprintf
// truncates anything longer, which no format in render() reaches. va_end must follow vsnprintf, or
// the argument list is left open.
void add(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// The report printed again from its JSON object with korvanex's own formats:
// equal to the original only when every value equals the printed figure.
// It stops where the object's figures stop (an incomplete report).
std::string render(const json& j) {
    // Every format below must match korvanex's output byte for byte, so a value the parser rounded
    // or misread shows up as a text difference. For example, 41.37 parsed and printed with %.2f
    // gives back "41.37".
    std::string s;
    add(s, "KORVANEX\n===============================\n\n");
    // j[...] on a const object with a missing key is undefined in nlohmann::json. This renderer
    // therefore relies on the parser emitting every key, with null for absent figures.
    add(s, "    mode               %s\n", j["mode"].get<std::string>().c_str());
    add(s, "    priority           %s\n", j["priority_high"].get<bool>() ? "high (process priority class)" : "normal");
    add(s, "    memory             %.1f GiB total, %.1f GiB available\n", j["memory_total_gib"].get<double>(),
        j["memory_available_gib"].get<double>());
    // The policy name picks one of three header lines. Any name other than "explicit" or "share"
    // falls through to the fixed --normal text.
    const std::string policy = j["buffer_policy"];
    if (policy == "explicit") {
        // "%%" prints a literal percent sign. The requested size is the integer given on the
        // command line, such as 1 for --size-mb 1.
        add(s, "    buffer policy      explicit %lld MiB (capped at 80%% of available)\n\n",
            j["policy_requested_mb"].get<long long>());
    } else if (policy == "share") {
        add(s, "    buffer policy      %.2f%% of total RAM -> %.1f MiB (32 MiB floor, 4096 MiB cap, 40%% of available)\n\n",
            j["policy_share_percent"].get<double>(), j["policy_buffer_mib"].get<double>());
    } else {
        add(s, "    buffer policy      fixed 37.45 MiB (--normal)\n\n");
    }
    // A null vendor means the report stopped after its header. Returning the partial text lets an
    // incomplete report still compare equal to its own output.
    if (j["vendor"].is_null()) return s;
    // Turns a boolean field into the report's yes/no wording.
    const auto yes = [&](const char* key) { return j[key].get<bool>() ? "yes" : "no"; };
    add(s, "[1] PHYSICAL SYSTEM CORE TOPOLOGY (CPUID LANES)\n");
    add(s, "    vendor             %s\n", j["vendor"].get<std::string>().c_str());
    add(s, "    signature          family %llu, model %llu, stepping %llu\n", j["family"].get<unsigned long long>(),
        j["model"].get<unsigned long long>(), j["stepping"].get<unsigned long long>());
    add(s, "    logical lanes      %llu (OS-reported)\n", j["logical_lanes"].get<unsigned long long>());
    add(s, "    CPUID max leaf     %llu\n", j["cpuid_max_leaf"].get<unsigned long long>());
    add(s, "    cache line         %llu bytes\n", j["cache_line_bytes"].get<unsigned long long>());
    add(s, "    AVX2 silicon       %s\n", yes("avx2_silicon"));
    add(s, "    AVX2 usable        %s\n", yes("avx2_usable"));
    add(s, "    AVX-512F           %s\n\n", yes("avx512f"));
    // The sections are checked in the order korvanex prints them, so the first null marks where an
    // incomplete report was cut.
    if (j["arena_ns_per_block"].is_null()) return s;
    add(s, "[2] MONOTONIC ARENA ALLOCATION SPEED\n");
    add(s, "    %.3f ns/block, %llu blocks, median of 7 runs\n\n", j["arena_ns_per_block"].get<double>(),
        j["arena_blocks"].get<unsigned long long>());
    // A null thread count means the buffer section never ran, as in FailedReservationIsIncomplete,
    // where threads, buffer_bytes and the checksums are all null.
    if (j["threads"].is_null()) return s;
    const long long threads = j["threads"];
    add(s, "[3] PEAK HARDWARE AVX2 THROUGHPUT\n");
    // The mode is printed a second time here, as korvanex does. The "s" suffix appears only for
    // more than one thread.
    add(s, "    mode               %s, %lld thread%s\n", j["mode"].get<std::string>().c_str(), threads,
        threads > 1 ? "s" : "");
    const unsigned long long bytes = j["buffer_bytes"];
    // MiB is bytes / 1048576. For example, 39269171 / 1048576 = 37.45 with %.2f, which matches the
    // fixed --normal line above; 33554432 gives 32.00.
    add(s, "    buffer             %.2f MiB (%llu bytes), xorshift32\n", static_cast<double>(bytes) / 1048576.0, bytes);
    const bool avx2 = j["avx2_usable"];
    // Without usable AVX2 the throughput lines are replaced by one "not measured" line, and the
    // GB/s fields stay null.
    if (!avx2) {
        add(s, "    throughput         not measured: AVX2 is not usable here\n\n");
    } else {
        add(s, "    single thread      %.2f GB/s, median of 5 x 8 passes\n", j["single_gbps"].get<double>());
        // With one thread there is no peak or scaling line, which is why those fields must be null
        // for taskset -c 0.
        if (threads > 1) {
            add(s, "    peak (%lld threads)  %.2f GB/s, median of 5 x 8 passes\n", threads, j["peak_gbps"].get<double>());
            add(s, "    scaling            %.2fx over one thread\n", j["scaling"].get<double>());
        } else {
            add(s, "    peak               one logical processor\n");
        }
        // Both pass times are always printed. With one thread the parser must therefore still give
        // peak_pass_ms, and OneProcessorHasNoPeakFigures expects it to equal single_pass_ms.
        add(s, "    pass wall time     %.3f ms single, %.3f ms peak\n\n", j["single_pass_ms"].get<double>(),
            j["peak_pass_ms"].get<double>());
    }
    add(s, "[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION\n");
    add(s, "    scalar checksum    %lld\n", j["scalar_checksum"].get<long long>());
    // A report without AVX2 ends after UNSUPPORTED, with no AVX2 checksum values and no RESULT
    // line.
    if (!avx2) {
        add(s, "    AVX2 checksum      not measured: AVX2 is not usable here\n");
        add(s, "    invariant          UNSUPPORTED\n");
        return s;
    }
    add(s, "    AVX2 single        %lld\n", j["single_checksum"].get<long long>());
    // The peak checksum line exists only for more than one thread, like the peak throughput line.
    if (threads > 1) add(s, "    AVX2 peak          %lld\n", j["peak_checksum"].get<long long>());
    add(s, "    invariant          %s\n", j["invariant"].get<std::string>().c_str());
    // Only MATCH is followed by the RESULT: PASS line. A mismatch report ends at its invariant
    // line, so render() must add nothing there.
    if (j["invariant"] == "MATCH") add(s, "\nRESULT: PASS\n");
    return s;
}

// One real report through `korvanex-report parse`: its JSON renders back to
// the same text, and it has the expected outcome.
json parse_real_report(const ProcessResult& run, const std::string& name) {
    // A process that never started has empty output, and the checks below would then fail in
    // confusing ways.
    EXPECT_TRUE(run.started);
    // Each report gets its own scratch folder under real/, emptied first, so leftovers from an
    // earlier run cannot be parsed by mistake.
    const std::string file = write_file(scratch("real/" + name) / (name + ".txt"), run.out);
    const ProcessResult parsed = companion({"parse", "--format", "json", file});
    EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
    EXPECT_EQ(parsed.err, "");
    // json::parse throws on output that is not JSON, which fails the test with the exception
    // rather than with an EXPECT message.
    const json all = json::parse(parsed.out);
    // One file given means exactly one object in the array.
    EXPECT_EQ(all.size(), 1u);
    const json j = all.at(0);
    // The source field echoes the path as it was given on the command line.
    EXPECT_EQ(j["source"], file);
    // This is the round trip: parsing and re-rendering must give back the benchmark's exact
    // standard output.
    EXPECT_EQ(render(j), run.out) << "some value differs from the figure printed in the report";
    return j;
}

TEST(ParseRealReports, NormalRun) {
    const json j = parse_real_report(korvanex_run({KORVANEX_EXE, "--normal"}), "normal");
    // The outcome depends on the host: without usable AVX2 a complete report is "unsupported"
    // rather than "pass".
    EXPECT_EQ(j["outcome"], host_avx2_usable() ? "pass" : "unsupported");
    // 39269171 bytes is the fixed --normal buffer, printed as 37.45 MiB.
    EXPECT_EQ(j["buffer_bytes"], 39269171);
    // The checksum depends only on the buffer length. The 32 MiB runs elsewhere expect 2076
    // instead.
    EXPECT_EQ(j["scalar_checksum"], 1945);
}

TEST(ParseRealReports, OneProcessorHasNoPeakFigures) {
    // taskset -c 0 pins korvanex to one logical processor, so it measures with a single thread.
    if (!program_on_path("taskset")) GTEST_SKIP() << "taskset is not installed: affinity cannot be restricted";
    // Without AVX2 there are no single-thread figures to compare against the missing peak ones.
    if (!host_avx2_usable()) GTEST_SKIP() << "this processor has no usable AVX2: no figures to check";
    // --size-mb 1 keeps the run short. policy_requested_mb records the 1 as requested, even though
    // the buffer used is larger.
    const json j = parse_real_report(korvanex_run({"taskset", "-c", "0", KORVANEX_EXE, "--size-mb", "1"}), "taskset");
    EXPECT_EQ(j["outcome"], "pass");
    EXPECT_EQ(j["threads"], 1);
    EXPECT_EQ(j["policy_requested_mb"], 1);
    EXPECT_TRUE(j["peak_gbps"].is_null());
    EXPECT_TRUE(j["scaling"].is_null());
    EXPECT_TRUE(j["peak_checksum"].is_null());
    EXPECT_EQ(j["peak_pass_ms"], j["single_pass_ms"]);
}

TEST(ParseRealReports, ProcessorWithoutAvx2IsUnsupported) {
    // The emulator's Nehalem model gives korvanex a processor without AVX2 on any host, so the
    // unsupported path is tested even on AVX2 machines.
    if (!program_on_path(kEmulator)) GTEST_SKIP() << kEmulator << " is not installed: no emulated processor";
    if (korvanex::testing::built_with_address_sanitizer()) {
        GTEST_SKIP() << "AddressSanitizer's runtime does not run under " << kEmulator;
    }
    // The same 32 MiB buffer as other --size-mb 1 runs, hence the same scalar checksum 2076.
    const json j = parse_real_report(korvanex_run({kEmulator, "-cpu", "Nehalem", KORVANEX_EXE, "--size-mb", "1"}),
                                     "nehalem");
    EXPECT_EQ(j["outcome"], "unsupported");
    EXPECT_EQ(j["invariant"], "UNSUPPORTED");
    EXPECT_EQ(j["scalar_checksum"], 2076);
    // None of the AVX2-only figures may be filled in when AVX2 is unsupported.
    for (const char* key : {"single_gbps", "peak_gbps", "scaling", "single_checksum", "peak_checksum"}) {
        EXPECT_TRUE(j[key].is_null()) << key;
    }
}

TEST(ParseRealReports, FailedReservationIsIncomplete) {
    // A buffer far above the address-space limit; the arena still fits.
    const ProcessResult run = korvanex_run({KORVANEX_EXE, "--size-mb", "3000"}, 512 * kMiB);
    // Exit status 3 is korvanex's failed-reservation status here. Any other status means the run
    // did not fail as planned, so the test is skipped, not failed.
    if (run.exit_code != 3) GTEST_SKIP() << "too little memory available for a buffer above the limit";
    const json j = parse_real_report(run, "no_buffer");
    EXPECT_EQ(j["outcome"], "incomplete");
    // The arena section ran before the buffer was reserved, so its figure is present while
    // everything after it is null.
    EXPECT_FALSE(j["arena_ns_per_block"].is_null());
    for (const char* key : {"threads", "buffer_bytes", "scalar_checksum", "invariant"}) {
        EXPECT_TRUE(j[key].is_null()) << key;
    }
}

TEST(ParseCommand, CsvOfSeveralFilesAndStandardInput) {
    const fs::path dir = scratch("csv");
    // A plain pass report, and a mismatch report with CRLF line ends, which the parser must
    // accept.
    const std::string a = write_file(dir / "a.txt", testing::kPassReport);
    const std::string b = write_file(dir / "b.txt", testing::with_crlf(testing::mismatch_report()));
    const ProcessResult run = companion({"parse", "--format", "csv", a, b});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = korvanex::testing::split_lines(run.out);
    // One header line plus one row per file.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // rfind(x, 0) == 0 is a starts-with test; the header begins with the source, version and mode
    // columns.
    EXPECT_EQ(lines[0].rfind("source,version,mode,", 0), 0u);
    // The outcome is the last CSV column, so the text from the last comma on is ",pass" or
    // ",mismatch".
    EXPECT_EQ(lines[1].substr(lines[1].rfind(',')), ",pass");
    EXPECT_EQ(lines[2].substr(lines[2].rfind(',')), ",mismatch");

    ProcessOptions piped;
    // With no file argument, parse reads standard input. No --format is given, so the default must
    // be JSON for json::parse below.
    piped.argv = {"sh", "-c", std::string(KORVANEX_REPORT_EXE) + " parse < " + a};
    const json j = json::parse(run_process(piped).out);
    // Standard input is named "<stdin>" as its source.
    EXPECT_EQ(j.at(0)["source"], "<stdin>");
}

// The error goes to standard error with status 2, and nothing to standard
// output, not even the objects of the files that did parse.
TEST(ParseCommand, NotAReportIsAnErrorWithNoOutput) {
    const fs::path dir = scratch("errors");
    const std::string good = write_file(dir / "good.txt", testing::kPassReport);
    const std::string empty = write_file(dir / "empty.txt", "");
    const std::string cut = write_file(dir / "cut.txt", testing::kPassReport.substr(0, 300));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // In the first case the good file comes first and parses, yet standard output must stay empty:
    // output is all or nothing.
    const std::vector<Case> cases = {
        {{"parse", good, empty},
         "korvanex-report: " + empty + ": line 1: expected \"KORVANEX\", found the end of the text\n"},
        {{"parse", "--format", "csv", cut, good},
         "korvanex-report: " + cut +
             ": line 9: expected a line that ends with a line feed, found the end of the text inside the line\n"},
        {{"compare", good, (dir / "missing.txt").string()},
         "korvanex-report: " + (dir / "missing.txt").string() + ": No such file or directory\n"},
    };
    // Each case exits with 2, writes nothing to standard output, and gives this exact error text.
    for (const Case& c : cases) {
        const ProcessResult run = companion(c.args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(RunCommand, ThreeRunsOfTheSmallestBuffer) {
    const fs::path dir = scratch("run");
    // Everything after "--" goes to korvanex; --size-mb 1 gives the 33554432-byte buffer.
    const ProcessResult run = companion({"run", "-n", "3", "--quiet", "--save", dir.string(), "--", "--size-mb", "1"});
    // Each saved .status file must hold this same status followed by a line feed.
    const int expected_status = completed_status();
    EXPECT_EQ(run.exit_code, expected_status) << run.err;
    EXPECT_EQ(run.err, "") << "--quiet prints nothing";
    const std::vector<std::string> lines = korvanex::testing::split_lines(run.out);
    // Runs and their files count from 1, so the loop runs i = 1, 2, 3.
    for (int i = 1; i <= 3; ++i) {
        const std::string report = read_file(dir / ("run-" + std::to_string(i) + ".txt"));
        // Each saved report must be a full 32 MiB run, with the checksum that buffer length always
        // gives.
        EXPECT_NE(report.find("    scalar checksum    2076\n"), std::string::npos) << report;
        EXPECT_EQ(read_file(dir / ("run-" + std::to_string(i) + ".status")), std::to_string(expected_status) + "\n");
        EXPECT_TRUE(fs::exists(dir / ("run-" + std::to_string(i) + ".err")));
        // lines[0] is the table head and lines[i] is run i's row; the ASSERT keeps the index
        // inside the vector.
        ASSERT_GT(lines.size(), static_cast<std::size_t>(i));
        const std::string& line = lines[static_cast<std::size_t>(i)];
        // Each row starts with its run number followed by a space.
        EXPECT_EQ(line.rfind(std::to_string(i) + " ", 0), 0u) << line;
        EXPECT_NE(line.find(" 33554432 "), std::string::npos) << line;
    }
    // -n 3 makes exactly three runs, so no fourth report may exist.
    EXPECT_FALSE(fs::exists(dir / "run-4.txt"));
    if (host_avx2_usable()) {
        // The summary has one line per figure, named at its start.
        for (const char* figure : {"single GB/s ", "arena ns/block "}) {
            bool found = false;
            for (const std::string& line : lines) {
                // Lines that do not start with the figure, or that mention "run", are skipped.
                // found is overwritten on every match, so the last matching line decides.
                if (line.rfind(figure, 0) != 0 || line.find("run") != std::string::npos) continue;
                // " 3 " is the count of values and '%' marks the spread.
                found = line.find(" 3 ") != std::string::npos && line.find('%') != std::string::npos;
            }
            EXPECT_TRUE(found) << figure << " lacks its three values and spread:\n" << run.out;
        }
    }
    // Three runs over one buffer length must agree on every checksum.
    EXPECT_NE(run.out.find("every run over the same buffer length gave the same checksums"), std::string::npos)
        << run.out;
}

TEST(RunCommand, WarnsAboutTheEnvironmentUnlessQuiet) {
    ProcessOptions options;
    // There is no -q, so warnings about the environment go to standard error.
    options.argv = {KORVANEX_REPORT_EXE, "run", "-n", "1", "--", "--size-mb", "1"};
    // Only the warning text is checked, not the exit status.
    options.set_env = {"OMP_WAIT_POLICY=active"};
    const ProcessResult run = run_process(options);
    EXPECT_NE(run.err.find("korvanex-report: warning: OMP_WAIT_POLICY=active is set"), std::string::npos) << run.err;
    // The warning is followed by an indented remedy line.
    EXPECT_NE(run.err.find("    remedy: unset OMP_WAIT_POLICY\n"), std::string::npos) << run.err;
}

// A stand-in for korvanex: a shell script with the given body.
ProcessResult shell(const std::string& command, std::vector<std::string> set_env = {}) {
    ProcessOptions options;
    // Runs the command through sh -c, so redirections and background jobs in it work.
    options.argv = {"sh", "-c", command};
    options.set_env = std::move(set_env);
    return run_process(options);
}

// A run that leaves no report is a failed run, whatever its exit status.
TEST(RunCommand, NoReportIsAFailure) {
    const fs::path dir = scratch("no_report");
    // /bin/true prints nothing and the script prints "hello". Both exit with 0, yet neither run
    // printed a report.
    for (const std::string& benchmark : {std::string("/bin/true"), fake_benchmark(dir, "echo hello")}) {
        SCOPED_TRACE(benchmark);
        const ProcessResult run = companion({"run", "-q", "-n", "2", "--korvanex", benchmark});
        // Two unreadable runs make the whole run exit with 1.
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("unreadable"), std::string::npos) << run.out;
        // The line claiming equal checksums must not appear when no run printed one.
        EXPECT_EQ(run.out.find("gave the same checksums"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("checksums: no run printed a checksum"), std::string::npos) << run.out;
    }
    const fs::path record = dir / "record.json";
    // \377 in the printf format becomes the single byte 0xFF, which is not valid UTF-8.
    const ProcessResult hello = companion({"run", "-q", "-n", "1", "--export-json", record.string(), "--korvanex",
                                           fake_benchmark(dir, "echo hello; printf 'bad \\377 byte\\n' >&2")});
    EXPECT_EQ(hello.exit_code, 1) << hello.err;
    // The error quotes the first line that was found instead of the report's head.
    EXPECT_NE(hello.out.find("found \"hello\""), std::string::npos) << "the line that was found is shown\n" << hello.out;
    const json j = json::parse(read_file(record));
    // Standard error is exported as a list of lines. The byte 0xFF becomes U+FFFD, encoded as EF
    // BF BD, so the record stays valid JSON.
    EXPECT_EQ(j["runs"][0]["stderr"], json({"bad \xEF\xBF\xBD byte"})) << "standard error that is not UTF-8";
    // A run without a report has null in place of the parsed object.
    EXPECT_TRUE(j["runs"][0]["report"].is_null());
}

TEST(RunCommand, SaveFolderProblemsNameTheirCause) {
    const fs::path dir = scratch("save_problems");
    // The fake benchmark prints the pass report, so every run passes without running korvanex.
    const std::string benchmark = fake_benchmark(dir, "cat " + write_file(dir / "pass.txt", testing::kPassReport));
    const std::string file = write_file(dir / "plain-file", "x");

    // A folder cannot be made under a plain file, so --save fails before any run.
    const ProcessResult under_file = companion({"run", "-q", "-n", "1", "--korvanex", benchmark, "--save", file + "/sub"});
    EXPECT_EQ(under_file.exit_code, 2);
    EXPECT_NE(under_file.err.find("korvanex-report: " + file + "/sub: cannot make the save folder: "), std::string::npos)
        << under_file.err;
    // The save folder is checked before the benchmark is started, so no "cannot start" message
    // appears.
    EXPECT_EQ(under_file.err.find("cannot start"), std::string::npos) << under_file.err;

    const fs::path earlier = dir / "earlier";
    // Two runs leave 7 files: record.json and the .err, .status and .txt of each run.
    const ProcessResult first = companion({"run", "-q", "-n", "2", "--korvanex", benchmark, "--save", earlier.string()});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    // run-2.txt is overwritten with a marker, so any rewrite by the refused run would show.
    write_file(earlier / "run-2.txt", "kept");
    const ProcessResult again = companion({"run", "-q", "-n", "1", "--korvanex", benchmark, "--save", earlier.string()});
    EXPECT_EQ(again.exit_code, 2);
    // The first three names in sorted order are listed, then the rest as a count: 3 + 4 = 7.
    EXPECT_NE(again.err.find("already holds earlier runs (record.json, run-1.err, run-1.status and 4 more)"),
              std::string::npos)
        << again.err;
    EXPECT_EQ(read_file(earlier / "run-2.txt"), "kept") << "nothing of the earlier runs is touched";

    // Root is needed to start the program as another user. The skip comes after the earlier cases,
    // which have already been checked.
    if (getuid() != 0) GTEST_SKIP() << "the unwritable folder's case runs as root, to become another user";
    const korvanex::testing::ProgramOthersCanRun program(KORVANEX_REPORT_EXE);
    // An empty path means no copy could be placed where another user can run it; reason() says
    // why.
    if (program.path().empty()) GTEST_SKIP() << "another user cannot reach korvanex-report: " << program.reason();
    // Beside the program's copy where it needed one: this test's folder lies
    // where the program does.
    const fs::path locked = (program.folder().empty() ? dir : fs::path(program.folder())) / "locked";
    // A non-empty result names a folder on the way that other users cannot enter.
    if (const std::string closed = korvanex::testing::folder_closed_to_others(locked.string()); !closed.empty()) {
        GTEST_SKIP() << "another user cannot reach " << locked.string() << ": " << closed << " is closed to other users";
    }
    fs::create_directories(locked);
    // Others may read and enter the folder but not write in it, and the folder belongs to root,
    // which created it.
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    ProcessOptions other_user;
    other_user.argv = {program.path(), "run", "-q", "-n", "1", "--korvanex", "/bin/true", "--save", locked.string()};
    // A numeric user other than root, given with a leading "#".
    other_user.user = "#65534";
    const ProcessResult denied = run_process(other_user);
    EXPECT_EQ(denied.exit_code, 2);
    // The folder exists but cannot be written, which is reported separately from failing to make
    // it.
    EXPECT_NE(denied.err.find(locked.string() + ": cannot write in the save folder: Permission denied"),
              std::string::npos)
        << denied.err;
}

// SIGTERM stops the benchmark, removes the temporary folder, and ends the
// run with the signal's status.
TEST(RunCommand, TerminationCleansUp) {
    const fs::path dir = scratch("terminate");
    // TMPDIR points the companion's temporary folder here, so any leftover shows up in the ls at
    // the end of the script.
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    const fs::path pid_file = dir / "benchmark.pid";
    // The script writes its process id and then execs sleep, so the id in the file is the sleeping
    // benchmark's.
    const std::string benchmark = fake_benchmark(dir, "echo $$ > " + pid_file.string() + "; exec sleep 60");
    // The companion runs in the background. The loop waits until the pid file is non-empty, so the
    // benchmark has surely started before SIGTERM is sent. kill -0 then probes whether the
    // benchmark still lives.
    const ProcessResult run = shell(std::string(KORVANEX_REPORT_EXE) + " run -q -n 3 --korvanex " + benchmark +
                                        " > /dev/null & companion=$!; "
                                        "while [ ! -s " + pid_file.string() + " ]; do sleep 0.05; done; "
                                        "kill -TERM $companion; wait $companion; echo status $?; "
                                        "kill -0 $(cat " + pid_file.string() + ") 2>/dev/null && echo benchmark alive; "
                                        "ls " + temporary.string(),
                                    {"TMPDIR=" + temporary.string()});
    // Only "status 143" may be printed: 128 + 15 for SIGTERM, no "benchmark alive" line, and an
    // empty listing from ls.
    EXPECT_EQ(run.out, "status 143\n") << "the benchmark stopped, the temporary folder removed";
    // The companion names the signal that stopped it on standard error.
    EXPECT_NE(run.err.find("stopped by signal 15"), std::string::npos) << run.err;
}

// Where /proc is not mounted (a chroot, a bare container), `run` finds the
// benchmark in the folder of the name it was started by; PATH is of no help.
TEST(RunCommand, FindsTheBenchmarkWithoutProc) {
    // A private mount namespace lets /proc be covered without touching the host's own mount.
    if (getuid() != 0 || !program_on_path("unshare")) {
        GTEST_SKIP() << "hiding /proc needs root and unshare (util-linux)";
    }
    // The probe checks that unshare can make a namespace here at all before the real attempt.
    const ProcessResult probe = shell("unshare --mount --propagation private true");
    if (probe.exit_code != 0) GTEST_SKIP() << "no mount namespace of its own can be made here: " << probe.err;
    // A tmpfs mounted over /proc hides the real one, and PATH=/nonexistent leaves only argv[0] to
    // find the benchmark. "$0" inside the quotes is the exe path passed after the script.
    const ProcessResult run = shell("unshare --mount --propagation private sh -c "
                                    "'mount -t tmpfs none /proc && PATH=/nonexistent exec \"$0\" run -q -n 1 -- "
                                    "--size-mb 1' " +
                                    std::string(KORVANEX_REPORT_EXE));
    // Any mention of mount on standard error means the cover mount itself failed, which is a host
    // limit, not a test failure.
    if (run.err.find("mount") != std::string::npos) GTEST_SKIP() << "cannot hide /proc here: " << run.err;
    // A completed status other than 0 makes the companion exit with 1.
    EXPECT_EQ(run.exit_code, completed_status() == 0 ? 0 : 1) << run.err;
    // The 32 MiB buffer in the output shows the benchmark really ran.
    EXPECT_NE(run.out.find(" 33554432 "), std::string::npos) << run.out << run.err;
}

TEST(RunCommand, MissingBenchmark) {
    const ProcessResult run = companion({"run", "-q", "--korvanex", "/nonexistent/korvanex"});
    // 125 is the status for a benchmark that cannot be found or started, as the help table lists.
    EXPECT_EQ(run.exit_code, 125);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot start /nonexistent/korvanex"), std::string::npos) << run.err;
}

TEST(Companion, InputProblemsAreOneLineAndStatus2) {
    const fs::path dir = scratch("input_problems");
    struct Case {
        std::vector<std::string> args;
        std::string err;  // the start of the one line
    };
    const std::vector<Case> cases = {
        {{"parse", dir.string()}, "korvanex-report: " + dir.string() + ": Is a directory\n"},
        {{"parse", (dir / "none.txt").string()}, "korvanex-report: " + (dir / "none.txt").string() + ": No such file"},
        {{"parse", "/dev/zero"}, "korvanex-report: /dev/zero: "},
        {{"compare", (dir / "none.txt").string()}, "korvanex-report: " + (dir / "none.txt").string() + ": No such"},
    };
    for (const Case& c : cases) {
        ProcessOptions options;
        options.argv = {KORVANEX_REPORT_EXE};
        options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
        // Reading /dev/zero must fail once the limit is reached rather than run forever.
        options.address_space_limit = 256 * kMiB;  // less than an endless input would take
        const ProcessResult run = run_process(options);
        EXPECT_EQ(run.exit_code, 2) << c.args.back();
        // A prefix check, because messages from the system may carry more after the given start.
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
        // Every problem is reported on exactly one line.
        EXPECT_EQ(korvanex::testing::split_lines(run.err).size(), 1u) << run.err;
    }
}

// An exception that no command turned into a message of its own (here: the
// memory for a 30 MB JSON string runs out while it is parsed) is still one
// line with the program's name and status 2, never an abort (status 134).
TEST(Companion, AnExceptionLeftOverIsOneLineAndStatus2) {
    if (korvanex::testing::built_with_address_sanitizer()) {
        // The sanitizer's own reservations alone would exceed the 100 MiB limit.
        GTEST_SKIP() << "AddressSanitizer's runtime reserves more address space than the limit";
    }
    const fs::path dir = scratch("last_resort");
    const std::string record =
        write_file(dir / "big.json", "{\"schema\": 1, \"x\": \"" + std::string(30'000'000, 'a') + "\"}");
    ProcessOptions options;
    options.argv = {KORVANEX_REPORT_EXE, "compare", record};
    // 100 MiB holds the 30 MB file but not the parsed copy as well, so parsing throws
    // std::bad_alloc.
    options.address_space_limit = 100 * kMiB;  // room to read the file, not to parse it too
    const ProcessResult run = run_process(options);
    // The big file is removed before the checks, so a failing check does not leave it behind.
    fs::remove(record);
    EXPECT_EQ(run.exit_code, 2) << run.err;
    // The last-resort handler prints the exception's what() text on one line.
    EXPECT_EQ(run.err, "korvanex-report: internal error: std::bad_alloc\n");
}

// Output that cannot be written is an error, never a silent success.
TEST(Companion, WriteErrorsAreReported) {
    const fs::path dir = scratch("write_errors");
    const std::string report = write_file(dir / "a.txt", testing::kPassReport);
    const std::string exe = KORVANEX_REPORT_EXE;
    // The fake benchmark prints a pass report, so the run case reaches its output step.
    const std::string benchmark = fake_benchmark(dir, "cat " + report);
    struct Case {
        std::string command;
        std::string err;
    };
    const std::vector<Case> cases = {
        {exe + " parse " + report + " > /dev/full", "korvanex-report: standard output: No space left on device"},
        {exe + " compare " + report + " > /dev/full", "korvanex-report: standard output: No space left on device"},
        {exe + " run -q -n 1 --korvanex " + benchmark + " > /dev/full",
         "korvanex-report: standard output: No space left on device"},
        {exe + " parse " + report + " >&-", "korvanex-report: standard output: Bad file descriptor"},
        {exe + " --version > /dev/full", "korvanex-report: standard output: No space left on device"},
        {exe + " compare " + report + " --svg " + (dir / "no" / "c.svg").string() + " > /dev/null",
         "korvanex-report: " + (dir / "no" / "c.svg").string() + ": No such file or directory"},
        {exe + " run -q -n 1 --korvanex " + benchmark + " --export-json " + (dir / "no" / "r.json").string() +
             " > /dev/null",
         "korvanex-report: " + (dir / "no" / "r.json").string() + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        // Each command runs through the shell so its redirection takes effect.
        const ProcessResult run = shell(c.command);
        EXPECT_EQ(run.exit_code, 2) << c.command;
        // One line: a failed write is not reported again when the output is closed.
        EXPECT_EQ(run.err, c.err + "\n") << c.command;
    }
}

// An output file is made under a temporary name that no other writer can
// hold (O_EXCL), on the disk (fsync) before it takes its final name, and the
// rename itself on the disk (fsync of the folder) before the program ends.
TEST(Companion, OutputFilesAreCreatedExclusivelyAndFlushed) {
    // strace -f follows child processes and logs only the opens, fsyncs and renames.
    if (!program_on_path("strace")) GTEST_SKIP() << "strace is not installed";
    const fs::path dir = scratch("durable");
    const std::string report = write_file(dir / "a.txt", testing::kPassReport);
    const fs::path svg = dir / "chart.svg";
    const fs::path trace = dir / "trace.txt";
    ProcessOptions options;
    options.argv = {"strace", "-f", "-e", "trace=openat,fsync,rename,renameat,renameat2", "-o", trace.string(),
                    KORVANEX_REPORT_EXE, "compare", report, "--svg", svg.string()};
    const ProcessResult run = run_process(options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> steps;
    for (const std::string& line : korvanex::testing::split_lines(read_file(trace))) {
        // The temporary name is the final path followed by ".tmp-" and a suffix; its open must use
        // O_EXCL.
        if (line.find(svg.string() + ".tmp-") != std::string::npos && line.find("openat(") != std::string::npos) {
            EXPECT_NE(line.find("O_EXCL"), std::string::npos) << line;
            steps.push_back("create");
        } else if (line.find("fsync(") != std::string::npos) {
            steps.push_back("fsync");
        } else if (line.find("rename") != std::string::npos && line.find(svg.string() + "\"") != std::string::npos) {
            steps.push_back("rename");
        } else if (line.find("\"" + dir.string() + "\"") != std::string::npos &&
                   line.find("O_DIRECTORY") != std::string::npos) {
            steps.push_back("open folder");
        }
    }
    // The order matters: the data reaches the disk before the rename, and the rename is made
    // durable last.
    const std::vector<std::string> expected = {"create", "fsync", "rename", "open folder", "fsync"};
    EXPECT_EQ(steps, expected) << read_file(trace);
}

TEST(Companion, VersionUsageErrorsAndTheStatusTable) {
    const ProcessResult version = companion({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // The version line is the program name followed by the built version.
    EXPECT_EQ(version.out, "korvanex-report " + std::string(KORVANEX_VERSION) + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Every case is a command-line error and must exit with 64. Only the start of the message is
    // compared.
    const std::vector<Case> cases = {
        {{"frobnicate"}, "korvanex-report: unknown command 'frobnicate' (the commands are parse, run, compare, fleet, explain)\n"},
        {{"parse", "--frob"}, "korvanex-report: The following argument was not expected: --frob\n"},
        {{"run", "-n", "0"}, "korvanex-report: --runs: Value 0 not in range 1 to 1000\n"},
        // No duration overflows into one that is already spent.
        {{"run", "--duration", "99999999999999999999s"},
         "korvanex-report: --duration: '99999999999999999999s': the duration must be at most 720h (30 days)\n"},
        {{"run", "--timeout", "721h"}, "korvanex-report: --timeout: '721h': the duration must be at most 720h"},
        {{"run", "--kill-after", "0s"}, "korvanex-report: --kill-after: '0s': the duration must be more than zero"},
        {{}, "korvanex-report: A subcommand is required\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = companion(c.args);
        EXPECT_EQ(run.exit_code, 64);
        EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    }
    const ProcessResult help = companion({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // --help prints the exit-status table with 0, and the help itself exits with 0.
    for (const char* line : {"parse and plain compare report data: they end with 0 on a report of a failed",
                             "  64   a bad command line", "  125  the benchmark cannot be found or started",
                             "  130  run stopped by SIGINT", "  143  run stopped by SIGTERM"}) {
        EXPECT_NE(help.out.find(line), std::string::npos) << help.out;
    }
}

TEST(ParseCommand, KeepGoingReportsEachBadFile) {
    const fs::path dir = scratch("keep_going");
    const std::string good = write_file(dir / "good.txt", testing::kPassReport);
    const std::string bad = write_file(dir / "bad.txt", "hello\n");
    // good, bad, missing, good: both good files are parsed and the two others are reported, yet
    // the run still exits with 2.
    const ProcessResult run = companion({"parse", "--keep-going", good, bad, (dir / "none").string(), good});
    EXPECT_EQ(run.exit_code, 2);
    // Output is not withheld with --keep-going: it holds the two objects that parsed.
    EXPECT_EQ(json::parse(run.out).size(), 2u);
    const std::vector<std::string> errors = korvanex::testing::split_lines(run.err);
    ASSERT_EQ(errors.size(), 2u) << run.err;
    // Errors come in the order the files were given.
    EXPECT_EQ(errors[0], "korvanex-report: " + bad + ": line 1: expected \"KORVANEX\", found \"hello\"");
    EXPECT_EQ(errors[1], "korvanex-report: " + (dir / "none").string() + ": No such file or directory");
}

// A real run's record holds what the saved reports say, and `compare` reads
// the folder and the record back.
TEST(RunCommand, ExportsHoldTheSavedRuns) {
    const fs::path dir = scratch("export");
    const fs::path saved = dir / "saved";
    const fs::path record = dir / "record.json";
    // Two runs with every export and a host name, saved in a folder, over the 32 MiB buffer.
    const ProcessResult run = companion({"run", "-q", "-n", "2", "--host", "node-7", "--save", saved.string(),
                                         "--export-json", record.string(), "--export-csv", (dir / "runs.csv").string(),
                                         "--export-markdown", (dir / "summary.md").string(), "--", "--size-mb", "1"});
    // A completed status other than 0 makes run exit with 1.
    ASSERT_EQ(run.exit_code, completed_status() == 0 ? 0 : 1) << run.err;
    const json j = json::parse(read_file(record));
    EXPECT_EQ(j["schema"], 1);
    const json& context = j["context"];
    EXPECT_EQ(context["host"], "node-7");
    EXPECT_EQ(context["version"], KORVANEX_VERSION);
    // Only the arguments after "--" are recorded as korvanex's arguments.
    EXPECT_EQ(context["arguments"], json({"--size-mb", "1"}));
    EXPECT_EQ(context["benchmark_path"], KORVANEX_EXE);
    // The start time changes between runs, so only its length of 20 characters is checked.
    EXPECT_EQ(context["start_time"].get<std::string>().size(), 20u);
    if (program_on_path("sha256sum")) {
        ProcessOptions sum;
        sum.argv = {"sha256sum", KORVANEX_EXE};
        // sha256sum prints 64 hex digits and then the file name, so the first 64 characters are
        // the hash.
        EXPECT_EQ(context["benchmark_sha256"], run_process(sum).out.substr(0, 64));
    }
    ASSERT_EQ(j["runs"].size(), 2u);
    for (int i = 1; i <= 2; ++i) {
        const std::string stem = "run-" + std::to_string(i);
        const json& r = j["runs"][static_cast<std::size_t>(i - 1)];
        // Each saved report is parsed again on its own, to compare with the record's copy.
        const ProcessResult parsed = companion({"parse", (saved / (stem + ".txt")).string()});
        json expected = json::parse(parsed.out).at(0);
        json got = r["report"];
        // source differs between the record and the saved file, so it is removed from both before
        // comparing.
        expected.erase("source");
        got.erase("source");
        EXPECT_EQ(got, expected) << stem;
        EXPECT_EQ(r["run"], i) << "runs count from 1, as their files do";
        // The record's status and the .status file agree, with the file adding a line feed.
        EXPECT_EQ(std::to_string(r["status"].get<int>()) + "\n", read_file(saved / (stem + ".status")));
        EXPECT_GT(r["duration_seconds"].get<double>(), 0.0);
    }
    // Statistics are grouped by buffer length; both runs used 33554432 bytes, so the one group has
    // n = 2.
    EXPECT_EQ(j["statistics"].at(0)["buffer_bytes"], 33554432);
    EXPECT_EQ(j["statistics"].at(0)["figures"]["arena_ns_per_block"]["n"], 2);
    // The CSV has a header plus one row per run: 1 + 2 = 3 lines.
    EXPECT_EQ(korvanex::testing::split_lines(read_file(dir / "runs.csv")).size(), 3u);
    EXPECT_NE(read_file(dir / "summary.md").find("| run | status | outcome |"), std::string::npos);
    // The saved folder must hold no report other than the two runs'.
    for (const auto& entry : fs::directory_iterator(saved)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".txt") {
            EXPECT_TRUE(name == "run-1.txt" || name == "run-2.txt") << name;
        }
    }

    // compare takes a save folder and a record as two sources.
    const ProcessResult compared = companion({"compare", saved.string(), record.string()});
    EXPECT_EQ(compared.exit_code, 0) << compared.err;
    const std::vector<std::string> lines = korvanex::testing::split_lines(compared.out);
    ASSERT_FALSE(lines.empty());
    std::istringstream last(lines.back());
    std::string label, left, right;
    // The last line reads label, then one value per source; both sources have two runs.
    last >> label >> left >> right;
    EXPECT_EQ(label + " " + left + " " + right, "runs 2 2") << compared.out;
}

TEST(CompareCommand, SideBySideAndAChartThatRenders) {
    const fs::path dir = scratch("compare");
    std::string other = testing::kPassReport;
    // The other report's 41.37 becomes 52.60.
    other.replace(other.find("41.37"), 5, "52.60");
    // The "&" in the name must appear escaped in the SVG.
    const std::string a = write_file(dir / "a&b.txt", testing::kPassReport);
    // Only the first 21 lines of the other report are kept, so it is incomplete and lacks its
    // later figures.
    const std::string b = write_file(dir / "other.txt", testing::first_lines(other, 21));
    const fs::path svg = dir / "chart.svg";
    const ProcessResult run = companion({"compare", a, b, "--svg", svg.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = korvanex::testing::split_lines(run.out);
    ASSERT_EQ(lines.size(), 10u) << run.out;
    // The second source's column: after the last gap of the heads (a long
    // path is shortened to its head and tail there).
    ASSERT_NE(lines[0].rfind("other.txt"), std::string::npos) << lines[0];
    // The second column starts after the last two-space gap in the head line.
    const std::size_t at = lines[0].rfind("  ") + 2;
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"CPU", "GenuineIntel family 6 model 158 stepping 10"}, {"threads", "8"}, {"peak GB/s", "41.37"}, {"outcome", "pass"}};
    for (const auto& [label, first] : rows) {
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.rfind(label + " ", 0) == 0; });
        ASSERT_NE(line, lines.end()) << label;
        EXPECT_NE(line->find(first), std::string::npos) << *line;
    }
    // The ninth line is the outcome row, and its second column shows the cut report as incomplete.
    EXPECT_EQ(lines[8].substr(at), "incomplete");

    const std::string chart = read_file(svg);
    // "n/a" stands in the chart for the figure the cut report lacks.
    for (const char* text : {"GB/s", "41.37", "14.02", "a&amp;b.txt", "n/a", "single thread"}) {
        EXPECT_NE(chart.find(text), std::string::npos) << text;
    }
    if (!program_on_path("xmllint") || !program_on_path("rsvg-convert")) {
        GTEST_SKIP() << "xmllint (libxml2-utils) or rsvg-convert (librsvg2-bin) is not installed";
    }
    ProcessOptions lint;
    lint.argv = {"xmllint", "--noout", svg.string()};
    const ProcessResult linted = run_process(lint);
    EXPECT_EQ(linted.exit_code, 0) << linted.err;
    const fs::path png = dir / "chart.png";
    ProcessOptions convert;
    convert.argv = {"rsvg-convert", "-o", png.string(), svg.string()};
    const ProcessResult rendered = run_process(convert);
    EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
    // A PNG over 1000 bytes shows that rsvg-convert drew something from the SVG.
    EXPECT_GT(fs::file_size(png), 1000u);
}

// A fleet of plain reports: five like hosts, one slow, one with a checksum
// mismatch, one that is not a report, and one expected that has no result.
std::vector<std::string> crafted_fleet(const fs::path& dir) {
    std::vector<std::string> files;
    // Single-thread figures that differ by at most 0.15 from 14.02, close enough for hosts alike.
    const char* singles[] = {"14.02", "14.05", "13.98", "14.10", "13.95"};
    for (int i = 0; i < 5; ++i) {
        std::string text = testing::kPassReport;
        // Each host replaces the first 14.02 in the pass report with its own value.
        text.replace(text.find("14.02"), 5, singles[i]);
        files.push_back(write_file(dir / ("h" + std::to_string(i + 1) + ".txt"), text));
    }
    std::string slow = testing::kPassReport;
    // The peak 41.37 falls to 20.00, about half, which makes h6 slow.
    slow.replace(slow.find("41.37"), 5, "20.00");
    files.push_back(write_file(dir / "h6.txt", slow));
    files.push_back(write_file(dir / "h7.txt", testing::mismatch_report()));
    // h8 is not a report, and h9 is expected but has no file.
    files.push_back(write_file(dir / "h8.txt", "hello\n"));
    return files;
}

TEST(FleetCommand, CraftedFleetVerdictsExportsAndStatus) {
    const fs::path dir = scratch("fleet-crafted");
    std::vector<std::string> args = {"fleet", "--expect", "h[1-9]", "--export-json", (dir / "fleet.json").string(),
                                     "--export-csv", (dir / "fleet.csv").string(), "--export-markdown",
                                     (dir / "fleet.md").string(), "--svg", (dir / "fleet.svg").string(),
                                     "--export-prometheus", (dir / "fleet.prom").string()};
    const std::vector<std::string> files = crafted_fleet(dir);
    args.insert(args.end(), files.begin(), files.end());
    const ProcessResult run = companion(args);
    // Exit status 1 means some host's verdict is not ok.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    // A failed host is a verdict, not an error, so standard error stays empty even for h8.
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = korvanex::testing::split_lines(run.out);
    ASSERT_GT(lines.size(), 5u) << run.out;
    // lines[0] is the head; the hosts follow worst first: mismatch, failed, missing, slow.
    const std::vector<std::string> worst_first = {"h7 ", "h8 ", "h9 ", "h6 "};
    for (std::size_t i = 0; i < worst_first.size(); ++i) EXPECT_EQ(lines[i + 1].rfind(worst_first[i], 0), 0u) << run.out;
    // 5 + 1 + 0 + 1 + 1 + 1 = 9, counting the expected h9 that has no file.
    EXPECT_NE(run.out.find("fleet: 9 hosts: 5 ok, 1 slow, 0 unlike, 1 mismatch, 1 failed, 1 missing"),
              std::string::npos);

    const json j = json::parse(read_file(dir / "fleet.json"));
    EXPECT_EQ(j["schema"], 1);
    EXPECT_TRUE(j["version"].is_string());
    const std::vector<std::pair<std::string, std::string>> verdicts = {
        {"h7", "mismatch"}, {"h8", "failed"}, {"h9", "missing"}, {"h6", "slow"}, {"h1", "ok"}};
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        EXPECT_EQ(j["hosts"][i]["host"], verdicts[i].first);
        EXPECT_EQ(j["hosts"][i]["verdict"], verdicts[i].second);
    }
    // A failed host's reason names its file.
    EXPECT_NE(j["hosts"][1]["reason"].get<std::string>().find("h8.txt"), std::string::npos) << j["hosts"][1];
    // The group's median peak is that of its five like hosts, 41.37.
    EXPECT_EQ(j["groups"][0]["peak_gbps"]["median"], 41.37);
    EXPECT_EQ(read_file(dir / "fleet.csv").rfind("host,group,verdict,reason,", 0), 0u);
    EXPECT_NE(read_file(dir / "fleet.md").find("| h6 | slow | g1 |"), std::string::npos);
    const std::string metrics = read_file(dir / "fleet.prom");
    // Each host's verdict is one series labelled with its host, verdict and group key, with value
    // 1.
    EXPECT_NE(metrics.find("korvanex_fleet_host_verdict{host=\"h6\",verdict=\"slow\",group=\"" +
                           j["groups"][0]["key"].get<std::string>() + "\"} 1\n"),
              std::string::npos)
        << metrics;
    if (program_on_path("promtool")) {
        ProcessOptions check;
        check.argv = {"sh", "-c", "promtool check metrics < \"$0\"", (dir / "fleet.prom").string()};
        const ProcessResult checked = run_process(check);
        EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    }
    if (program_on_path("xmllint")) {
        ProcessOptions lint;
        lint.argv = {"xmllint", "--noout", (dir / "fleet.svg").string()};
        EXPECT_EQ(run_process(lint).exit_code, 0);
    }

    // Three ok hosts that are all expected make the fleet exit with 0.
    const ProcessResult healthy = companion({"fleet", files[0], files[1], files[2], "--expect", "h[1-3]"});
    EXPECT_EQ(healthy.exit_code, 0) << healthy.out << healthy.err;
}

TEST(FleetCommand, BadCommandLinesWriteErrorsAndEmptyFleets) {
    const fs::path dir = scratch("fleet-errors");
    const std::string report = write_file(dir / "h1.txt", testing::kPassReport);
    fs::create_directories(dir / "empty");
    // "h[2" has an unclosed bracket, so the expect file cannot be read as patterns.
    write_file(dir / "hosts", "h1 h[2\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Command-line mistakes exit with 64, unreadable or empty inputs and failed exports with 2. An
    // empty folder with h1 expected exits with 1, because h1 is missing.
    const std::vector<Case> cases = {
        {{"fleet", report, "--expect", "h[1-"}, 64, "--expect: "},
        {{"fleet", report, "--expect-file", (dir / "hosts").string()}, 64, "hosts: "},
        {{"fleet", report, "--max-drop", "200"}, 64, "--max-drop"},
        {{"fleet", report, "--max-drop", "nan"}, 64, "--max-drop"},
        {{"fleet", report, "--max-drop", "inf"}, 64, "--max-drop"},
        {{"fleet"}, 64, "INPUT"},
        {{"fleet", report, "--export-json", (dir / "no" / "fleet.json").string()}, 2, "no/fleet.json: "},
        {{"fleet", (dir / "empty").string()}, 2, "a folder may hold run exports (*.json), reports (*.txt) and run"},
        {{"fleet", dir.string()}, 0, "holds one host, h1"},  // its plain report read
        {{"fleet", (dir / "empty").string(), "--expect", "h1"}, 1, ""},
        {{"fleet", report, (dir / "typo").string()}, 2, "typo: no such file or folder"},
        {{"fleet", report, "--max-age", "soon"}, 64, "--max-age: "},
        {{"fleet", report, "--since", "yesterday"}, 64, "--since: \"yesterday\" is neither"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = companion(c.args);
        EXPECT_EQ(run.exit_code, c.status) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // A failed export must not create its missing parent folder.
    EXPECT_FALSE(fs::exists(dir / "no"));
}

// Runs of the smallest buffer, recorded as a host named `host`.
ProcessResult recorded_run(const std::vector<std::string>& outputs) {
    // One quiet run, with the caller's output options inserted before the benchmark's arguments.
    std::vector<std::string> args = {"run", "-q", "-n", "1"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    args.insert(args.end(), {"--", "--size-mb", "1"});
    return companion(args);
}

TEST(RunCommand, OnceMeasuresOnlyWithoutItsMark) {
    const fs::path dir = scratch("run-once");
    const std::string mark = (dir / "measured").string();
    const std::string out = (dir / "node.json").string();
    // The first run finds no mark, so it measures and writes both the export and the mark.
    const ProcessResult first = recorded_run({"--once", mark, "--export-json", out});
    ASSERT_EQ(first.exit_code, completed_status()) << first.err;
    EXPECT_TRUE(fs::exists(out));
    // The mark records the run's status.
    EXPECT_NE(read_file(mark).find(" status "), std::string::npos);
    fs::remove(out);
    // The export is removed so that a second write would show.
    const ProcessResult again = recorded_run({"--once", mark, "--export-json", out});
    // The second run is skipped and exits with 0, not with the earlier run's status.
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_NE(again.err.find("measured once already"), std::string::npos) << again.err;
    EXPECT_FALSE(fs::exists(out)) << "nothing measured, nothing written";
}

// A DaemonSet's container: KORVANEX_INTERVAL measures again and again, each
// time replacing the export whole, KORVANEX_HOST names the host, and SIGTERM
// ends it with the last complete export in place. An interval that is no
// duration is refused before anything runs.
TEST(RunCommand, EveryIntervalMeasuresAgainUntilStopped) {
    const fs::path dir = scratch("run-every");
    const std::string out = (dir / "node.json").string();
    ProcessOptions options;
    // The companion runs in the background with standard error in a file. The loop waits until
    // "measuring again" appears twice, at most 600 × 0.1 s = 60 s, then sends SIGTERM and prints
    // the status.
    options.argv = {"sh", "-c",
        "\"$0\" run -q -n 1 --export-json \"$1\" -- --size-mb 1 2>\"$1.err\" & pid=$!\n"
        "i=0; while [ \"$(cat \"$1.err\" 2>/dev/null | grep -c 'measuring again')\" -lt 2 ] && [ $i -lt 600 ]; do\n"
        "  sleep 0.1; i=$((i+1))\n"
        "done\n"
        "kill -TERM $pid; wait $pid; echo \"status $?\"; cat \"$1.err\" >&2",
        KORVANEX_REPORT_EXE, out};
    // A 1-second interval makes a repeat come quickly; the host name comes from the environment,
    // not from --host.
    options.set_env = {"KORVANEX_INTERVAL=1s", "KORVANEX_HOST=node-e"};
    const ProcessResult run = run_process(options);
    // The two messages must follow each other directly, which shows a second measurement in
    // between.
    EXPECT_NE(run.err.find("measuring again in 1s (--every)\nkorvanex-report: measuring again in 1s"), std::string::npos)
        << run.err;
    const std::string last = run.out.substr(run.out.rfind("status "));
    // Either status is accepted here.
    EXPECT_TRUE(last == "status 0\n" || last == "status 143\n") << run.out << run.err;
    const json j = json::parse(read_file(out));
    EXPECT_EQ(j["context"]["host"], "node-e");
    // Each interval replaces the whole export with one complete measurement, so there is one run,
    // never two.
    EXPECT_EQ(j["runs"].size(), 1u) << "a complete measurement, never the one SIGTERM cut short";

    ProcessOptions bad;
    bad.argv = {KORVANEX_REPORT_EXE, "run", "-n", "1", "--export-json", (dir / "bad.json").string()};
    // An interval that is not a duration is refused before anything runs, with status 64 and no
    // export.
    bad.set_env = {"KORVANEX_INTERVAL=daily"};
    const ProcessResult refused = run_process(bad);
    EXPECT_EQ(refused.exit_code, 64);
    EXPECT_NE(refused.err.find("--every: 'daily' is not a duration"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(dir / "bad.json"));
}

TEST(FleetCommand, FolderOfRealExportsAndSaveFolders) {
    const fs::path dir = scratch("fleet-real");
    // r1 and r2 are run exports; r3 below is a save folder, so both kinds are read.
    for (const char* host : {"r1", "r2"}) {
        const ProcessResult run =
            recorded_run({"--host", host, "--export-json", (dir / (std::string(host) + ".json")).string()});
        ASSERT_EQ(run.exit_code, completed_status()) << run.err;
    }
    ASSERT_EQ(recorded_run({"--host", "r3", "--save", (dir / "r3").string()}).exit_code, completed_status());
    const std::string out = (dir / "fleet.json").string();
    // On the second pass fleet.json is in the folder, and it must not be taken for a fourth host.
    for (int pass = 0; pass < 2; ++pass) {  // the second pass finds the first's fleet.json among the exports
        const ProcessResult fleet = companion({"fleet", dir.string(), "--export-json", out});
        EXPECT_TRUE(fleet.exit_code == 0 || fleet.exit_code == 1) << fleet.err;
        const json j = json::parse(read_file(out));
        ASSERT_EQ(j["hosts"].size(), 3u) << j.dump(1);
        std::vector<std::string> hosts;
        for (const json& h : j["hosts"]) {
            hosts.push_back(h["host"]);
            const std::string verdict = h["verdict"];
            const bool measured = verdict == "ok" || verdict == "slow";
            // Without usable AVX2 a host has no figures and fails; otherwise it is ok or slow.
            EXPECT_TRUE(host_avx2_usable() ? measured : verdict == "failed") << h.dump();
        }
        std::sort(hosts.begin(), hosts.end());
        // The hosts are sorted first, because their order follows verdicts, not names.
        EXPECT_EQ(hosts, (std::vector<std::string>{"r1", "r2", "r3"}));
    }
}

// The samples of a metrics text: "name{labels}" -> value.
std::map<std::string, double> samples(const std::string& text) {
    std::map<std::string, double> values;
    for (const std::string& line : korvanex::testing::split_lines(text)) {
        // Blank lines and # comment lines (HELP, TYPE) are skipped.
        if (line.empty() || line[0] == '#') continue;
        // The value is the last space-separated field; the whole text before it is the key, labels
        // included.
        const std::size_t space = line.rfind(' ');
        // std::stod throws on a value that is not a number, which fails the test.
        values[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return values;
}

TEST(PrometheusMetrics, RealRunPassesPromtoolAndEqualsTheReport) {
    if (!host_avx2_usable()) GTEST_SKIP() << "the runs need AVX2 for throughput figures";
    const fs::path dir = scratch("prometheus");
    const fs::path metrics = dir / "korvanex.prom";
    const ProcessResult run = recorded_run({"--save", (dir / "runs").string(), "--export-prometheus", metrics.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string text = read_file(metrics);
    const ProcessResult parsed = companion({"parse", (dir / "runs" / "run-1.txt").string()});
    ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
    const json report = json::parse(parsed.out)[0];

    const std::map<std::string, double> values = samples(text);
    // Metrics use base units: GB/s × 1e9 is bytes per second, ns × 1e-9 is seconds.
    const std::vector<std::pair<std::string, double>> expected = {
        {"korvanex_single_thread_bytes_per_second", report["single_gbps"].get<double>() * 1e9},
        {"korvanex_arena_seconds_per_block", report["arena_ns_per_block"].get<double>() * 1e-9},
        {"korvanex_buffer_bytes", report["buffer_bytes"].get<double>()},
        {"korvanex_checksums_agree", 1.0},
        {"korvanex_outcome{result=\"pass\"}", 1.0},
        {"korvanex_outcome{result=\"mismatch\"}", 0.0},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_EQ(values.count(name), 1u) << name << " is not in:\n" << text;
        EXPECT_DOUBLE_EQ(values.at(name), value) << name;
    }
    // A single-thread run has no peak figure, so the peak metric is checked only when the report
    // has one.
    if (!report["peak_gbps"].is_null()) {
        EXPECT_DOUBLE_EQ(values.at("korvanex_peak_bytes_per_second"), report["peak_gbps"].get<double>() * 1e9);
    }
    // The timestamp must lie within 300 seconds of now.
    EXPECT_NEAR(values.at("korvanex_last_run_timestamp_seconds"), static_cast<double>(std::time(nullptr)), 300.0);
    EXPECT_NE(text.find("korvanex_info{version=\"" + report["version"].get<std::string>() + "\",vendor=\"" +
                        report["vendor"].get<std::string>() + "\""),
              std::string::npos)
        << text;

    // The same figures from the saved report.
    const ProcessResult again = companion({"parse", "--format", "prometheus", (dir / "runs" / "run-1.txt").string()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::map<std::string, double> from_parse = samples(again.out);
    // The figure taken from the saved report equals the run's metric exactly.
    EXPECT_EQ(from_parse.at("korvanex_single_thread_bytes_per_second"),
              values.at("korvanex_single_thread_bytes_per_second"));
    // A plain report carries no run time, so parse writes no timestamp.
    EXPECT_EQ(from_parse.count("korvanex_last_run_timestamp_seconds"), 0u) << "a plain report has no time";

    if (!program_on_path("promtool")) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    // Both texts, from the run and from parse, must pass promtool.
    for (const std::string& input : {metrics.string(), write_file(dir / "parsed.prom", again.out)}) {
        ProcessOptions check;
        check.argv = {"sh", "-c", "promtool check metrics < \"$0\"", input};
        const ProcessResult checked = run_process(check);
        EXPECT_EQ(checked.exit_code, 0) << input << ": " << checked.out << checked.err;
    }
}

}  // namespace
}  // namespace korvanex::report

namespace korvanex::report {
namespace {

// A report named twice is one series, never two (which breaks a scrape),
// and the warning says so; promtool takes the text.
TEST(PrometheusMetrics, AReportGivenTwiceIsWrittenOnce) {
    const fs::path dir = scratch("prometheus_twice");
    const std::string a = write_file(dir / "a.txt", testing::kPassReport);
    const std::string b = write_file(dir / "b.txt", testing::kPassReport);
    // a is given three times and b once; the metrics hold one series for each file.
    const ProcessResult parsed = companion({"parse", "--format", "prometheus", a, b, a, a});
    ASSERT_EQ(parsed.exit_code, 0) << parsed.err;
    // The warning names a once, however many times it was repeated.
    EXPECT_EQ(parsed.err, "korvanex-report: warning: " + a + ": given more than once; its metrics are written once\n");
    const std::string series = "korvanex_single_thread_bytes_per_second{report=\"";
    for (const std::string& name : {a, b}) {
        const std::string line = series + name + "\"}";
        const std::size_t first = parsed.out.find(line);
        EXPECT_NE(first, std::string::npos) << parsed.out;
        // Searching again from just after the first hit must find no second copy of the series.
        EXPECT_EQ(parsed.out.find(line, first + 1), std::string::npos) << name << " twice in:\n" << parsed.out;
    }
    if (!program_on_path("promtool")) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    ProcessOptions check;
    // promtool rejects repeated series, so passing it shows that each appears once.
    check.argv = {"sh", "-c", "promtool check metrics < \"$0\"", write_file(dir / "twice.prom", parsed.out)};
    const ProcessResult checked = run_process(check);
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

}  // namespace
}  // namespace korvanex::report
