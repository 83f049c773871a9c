// `compare --baseline` and `run --duration` as a user or a CI job runs them:
// on crafted reports and run folders that straddle each limit, and with fake
// benchmarks (shell scripts that print a crafted report) given by --korvanex.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion_files.h"
#include "run_process.h"
#include "sample_reports.h"

extern char** environ;

namespace korvanex::report {
namespace {

namespace fs = std::filesystem;
using korvanex::testing::ProcessOptions;
using korvanex::testing::ProcessResult;
using korvanex::testing::run_process;
using nlohmann::json;
using testing::companion;
using testing::read_file;
using testing::write_file;

constexpr int kOk = 0;
constexpr int kCheckFailed = 1;
constexpr int kInputOutput = 2;
constexpr int kUsage = 64;

// A folder of its own for each test, below the black-box tests' folders.
fs::path scratch(const std::string& name) { return testing::scratch("verdict/" + name); }

std::string replace(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The sample report with other figures: single and peak GB/s, arena ns/block.
std::string report(const char* single, const char* peak, const char* arena = "0.412") {
    std::string text = replace(testing::kPassReport, "14.02 GB/s", std::string(single) + " GB/s");
    text = replace(text, "41.37 GB/s", std::string(peak) + " GB/s");
    return replace(text, "0.412 ns/block", std::string(arena) + " ns/block");
}

// A `run --save` folder of these reports, each with status 0.
std::string save_folder(const fs::path& dir, const std::vector<std::string>& reports) {
    fs::create_directories(dir);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const std::string stem = (dir / ("run-" + std::to_string(i + 1))).string();
        write_file(stem + ".txt", reports[i]);
        write_file(stem + ".err", "");
        write_file(stem + ".status", "0\n");
    }
    return dir.string();
}

std::vector<std::string> peak_runs(const std::vector<const char*>& peaks) {
    std::vector<std::string> reports;
    for (const char* p : peaks) reports.push_back(report("14.02", p));
    return reports;
}

TEST(CompareBaseline, VerdictsThatStraddleTheLimits) {
    const fs::path dir = scratch("straddle");
    const std::string base = write_file(dir / "base.txt", report("14.02", "40.00"));
    const std::string inside = write_file(dir / "inside.txt", report("14.02", "38.04"));  // 4.9 % down
    const std::string past = write_file(dir / "past.txt", report("14.02", "37.96"));      // 5.1 % down
    const std::string far = write_file(dir / "far.txt", report("14.02", "37.00"));
    const std::string arena_past = write_file(dir / "arena.txt", report("14.02", "40.00", "0.433"));  // 5.1 % up
    const std::string base_runs =
        save_folder(dir / "base-runs", peak_runs({"40.00", "40.20", "39.80", "40.10", "39.90"}));
    // 6.2 % down on the mean, but the runs overlap: U test p = 38/252.
    const std::string noisy_base =
        save_folder(dir / "noisy-base", peak_runs({"41.00", "35.10", "42.50", "36.00", "40.00"}));
    const std::string noisy = save_folder(dir / "noisy", peak_runs({"40.60", "34.00", "38.50", "35.00", "34.40"}));
    const std::string slower = save_folder(dir / "slower", peak_runs({"36.00", "36.20", "35.80", "36.10", "35.90"}));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"one run a side, just inside",
         {base, inside},
         kOk,
         "peak: 4.9 % slower (40.0 → 38.0 GB/s), within the 5 % limit"},
        {"one run a side, just past",
         {base, past},
         kCheckFailed,
         "peak: 5.1 % slower (40.0 → 38.0 GB/s), a regression"},
        {"no noise judgement with one run a side", {base, past}, kCheckFailed, "no noise judgement was possible"},
        {"a wider limit for peak", {base, past, "--max-drop", "peak=6"}, kOk, "within the 6 % limit"},
        {"a limit for all", {base, past, "--max-drop", "10"}, kOk, "verdict: ok"},
        {"arena: higher is the drop", {base, arena_past}, kCheckFailed, "arena: 5.1 % slower (0.412 → 0.433 ns/block)"},
        {"noisy but the same", {noisy_base, noisy}, kOk, "but likely noise (U test p = 0.151)"},
        {"clearly slower", {base_runs, slower}, kCheckFailed, "a regression: past the 5 % limit, U test p = 0.008"},
        {"several current inputs are one side", {base_runs, past, far}, kCheckFailed, "(2 runs)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"compare", "--baseline"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = companion(args);
        EXPECT_EQ(run.exit_code, c.status) << run.out << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out << run.err;
    }
}

TEST(CompareBaseline, UnlikeSidesFailedRunsAndErrors) {
    const fs::path dir = scratch("unlike");
    const std::string base = write_file(dir / "base.txt", testing::kPassReport);
    const std::string other = write_file(
        dir / "other.txt", replace(testing::kPassReport, "256.06 MiB (268500977 bytes)", "37.45 MiB (39269171 bytes)"));
    const std::string mismatch = write_file(dir / "mismatch.txt", testing::mismatch_report());
    const std::string folder = save_folder(dir / "with-mismatch", {testing::kPassReport, testing::mismatch_report()});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;  // on standard output, or standard error for status 2 and 64
    };
    const std::vector<Case> cases = {
        {"unlike buffers",
         {base, other},
         kCheckFailed,
         "unlike: buffer length 268500977 bytes on the baseline, 39269171 bytes now"},
        {"unlike but allowed", {base, other, "--allow-different"}, kOk, "(allowed by --allow-different)"},
        {"a mismatch report", {base, mismatch}, kCheckFailed, "checksum mismatch: AVX2 peak -3713, scalar -3712"},
        {"a mismatch run in a folder", {folder, base}, kCheckFailed, "run 2: checksum mismatch"},
        {"a missing input", {base, (dir / "missing.txt").string()}, kInputOutput, "No such file or directory"},
        {"not a report", {write_file(dir / "junk.txt", "hello\n"), base}, kInputOutput, "junk.txt"},
        {"no current side", {base}, kUsage, ""},
        {"a bad limit", {base, base, "--max-drop", "speed=3"}, kUsage, "speed=3"},
        {"--max-drop without --baseline", {"--max-drop", "3", base, base}, kUsage, "--baseline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"compare"};
        if (std::string(c.name) != "--max-drop without --baseline") args.push_back("--baseline");
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = companion(args);
        EXPECT_EQ(run.exit_code, c.status) << run.out << run.err;
        const std::string& where = c.status == kInputOutput || c.status == kUsage ? run.err : run.out;
        EXPECT_NE(where.find(c.says), std::string::npos) << run.out << run.err;
    }
}

// A number outside its field's range (a hand-edited or corrupt export) is an
// input problem for the gate, and a failed host, naming the field, for fleet.
TEST(CompareBaseline, OutOfRangeNumbersAreRefused) {
    const fs::path dir = scratch("out-of-range");
    const std::string fake = testing::fake_benchmark(dir, "cat <<'EOF'\n" + std::string(testing::kPassReport) + "EOF\n");
    const std::string exported = (dir / "h1.json").string();
    const ProcessResult made = companion({"run", "-q", "-n", "1", "--korvanex", fake, "--export-json", exported});
    ASSERT_EQ(made.exit_code, kOk) << made.out << made.err;
    json record = json::parse(read_file(exported));
    record["runs"][0]["status"] = 1e30;
    write_file(exported, record.dump());
    const std::string base = write_file(dir / "base.txt", testing::kPassReport);

    const ProcessResult gate = companion({"compare", "--baseline", base, exported});
    EXPECT_EQ(gate.exit_code, kInputOutput) << gate.out << gate.err;
    EXPECT_NE(gate.err.find("h1.json: run 1's \"status\" is out of range"), std::string::npos) << gate.err;

    const ProcessResult fleet = companion({"fleet", base, exported});
    EXPECT_EQ(fleet.exit_code, kCheckFailed) << fleet.out << fleet.err;
    EXPECT_NE(fleet.out.find("run 1's \"status\" is out of range"), std::string::npos) << fleet.out;
    EXPECT_EQ(fleet.out.find("-2147483648"), std::string::npos) << fleet.out;
}

TEST(CompareBaseline, ExportsForCiJobSummaries) {
    const fs::path dir = scratch("exports");
    const std::string base = write_file(dir / "base.txt", report("14.02", "40.00"));
    const std::string past = write_file(dir / "past.txt", report("14.02", "37.96"));
    const fs::path json_path = dir / "verdict.json";
    const fs::path md_path = dir / "verdict.md";
    const ProcessResult run = companion({"compare", "--baseline", base, past, "--export-json", json_path.string(),
                                         "--export-markdown", md_path.string()});
    EXPECT_EQ(run.exit_code, kCheckFailed) << run.err;
    const json j = json::parse(read_file(json_path));
    EXPECT_EQ(j["status"], 1);
    EXPECT_EQ(j["figures"][1]["key"], "peak");
    EXPECT_EQ(j["figures"][1]["regression"], true);
    EXPECT_FALSE(j["version"].get<std::string>().empty());
    EXPECT_NE(read_file(md_path).find("| peak | 40.0 GB/s | 38.0 GB/s | 5.1 % slower | 5 % | - | **regression** |"),
              std::string::npos);

    const ProcessResult full = companion({"compare", "--baseline", base, past, "--export-json", "/dev/full"});
    EXPECT_EQ(full.exit_code, kInputOutput) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

// A fake benchmark that prints report N (its own count of runs, kept beside
// it) from `reports`, the last one for every later run, after `seconds`; a
// mismatch report ends with status 1.
std::string counting_benchmark(const fs::path& dir, const std::vector<std::string>& reports, const char* seconds) {
    for (std::size_t i = 0; i < reports.size(); ++i) {
        write_file(dir / ("report-" + std::to_string(i + 1) + ".txt"), reports[i]);
    }
    return testing::fake_benchmark(dir,
                                   "dir=$(dirname \"$0\")\n"
                                   "n=$(($(cat \"$dir/count\" 2>/dev/null || echo 0) + 1))\n"
                                   "echo $n > \"$dir/count\"\n"
                                   "sleep " +
                                       std::string(seconds) +
                                       "\n"
                                       "[ $n -gt " +
                                       std::to_string(reports.size()) + " ] && n=" + std::to_string(reports.size()) +
                                       "\n"
                                       "cat \"$dir/report-$n.txt\"\n"
                                       "grep -q MISMATCH \"$dir/report-$n.txt\" && exit 1\n"
                                       "exit 0");
}

TEST(Soak, StopsAtTheFirstFailingRun) {
    const fs::path dir = scratch("soak-mismatch");
    const std::string fake = counting_benchmark(
        dir, {testing::kPassReport, testing::kPassReport, testing::mismatch_report(), testing::kPassReport}, "0");
    const fs::path saved = dir / "runs";
    const ProcessResult run = companion({"run", "--duration", "1h", "--korvanex", fake, "--save", saved.string(),
                                         "--export-json", (dir / "record.json").string()});
    EXPECT_EQ(run.exit_code, kCheckFailed) << run.out << run.err;
    EXPECT_EQ(read_file(dir / "count"), "3\n") << "run 4 was started";
    EXPECT_NE(run.out.find("run 3 failed: checksum mismatch: AVX2 peak -3713, scalar -3712; earlier runs over the "
                           "same 268500977-byte buffer (runs 1, 2) gave only the scalar checksum -3712"),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(fs::exists(saved / "run-4.txt"));
    const json record = json::parse(read_file(dir / "record.json"));
    ASSERT_EQ(record["runs"].size(), 3u);
    EXPECT_EQ(record["runs"][2]["status"], 1);

    // --keep-going runs on to the end of the budget.
    fs::remove(dir / "count");
    const ProcessResult going = companion({"run", "-q", "--duration", "2s", "--keep-going", "--korvanex", fake});
    EXPECT_EQ(going.exit_code, kCheckFailed) << going.out << going.err;
    EXPECT_GT(std::stoi(read_file(dir / "count")), 3);
}

TEST(Soak, StopsInTimeAndShowsProgress) {
    const fs::path dir = scratch("soak-time");
    const std::string fake = counting_benchmark(dir, {testing::kPassReport}, "0.2");
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run =
        companion({"run", "--duration", "2s", "--korvanex", fake, "--export-json", (dir / "record.json").string()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exit_code, kOk) << run.out << run.err;
    const json record = json::parse(read_file(dir / "record.json"));
    const std::size_t runs = record["runs"].size();
    EXPECT_GE(runs, 2u);
    double longest = 0.0;
    for (const json& r : record["runs"]) longest = std::max(longest, r["duration_seconds"].get<double>());
    // The last run may end up to half a run past the budget; a second more
    // for starting and ending the companion on a busy machine.
    EXPECT_LT(seconds, 2.0 + longest + 1.0) << "it ran on long past its budget";
    EXPECT_EQ(read_file(dir / "count"), std::to_string(runs) + "\n");
    // Standard error is not a terminal here: one plain line per run.
    EXPECT_NE(run.err.find("run 1, 0:00:0"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" left, 0 failed, last single 14.02 GB/s, peak 41.37 GB/s\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("run " + std::to_string(runs) + ", "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);

    // On a terminal (script(1) gives it one) each line rewrites the last.
    if (korvanex::testing::program_on_path("script")) {
        ProcessOptions terminal;
        terminal.argv = {"script", "-qec",
                         std::string(KORVANEX_REPORT_EXE) + " run --duration 1s --korvanex " + fake + " > /dev/null",
                         "/dev/null"};
        const ProcessResult shown = run_process(terminal);
        EXPECT_EQ(shown.exit_code, kOk) << shown.out;
        EXPECT_NE(shown.out.find(" GB/s\rrun 2, "), std::string::npos) << shown.out;
    }

    fs::remove(dir / "count");
    const ProcessResult quiet = companion({"run", "-q", "--duration", "1s", "--korvanex", fake});
    EXPECT_EQ(quiet.exit_code, kOk);
    EXPECT_EQ(quiet.err, "");
}

// The companion started directly (not through a shell, which would have it
// ignore SIGINT in the background), its output in files.
pid_t spawn_companion(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<std::string> all = {KORVANEX_REPORT_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

TEST(Soak, InterruptKeepsTheRunsDoneAndStopsTheChild) {
    const fs::path dir = scratch("soak-interrupt");
    // Runs 1 and 2 are quick; run 3 hangs until it is stopped.
    write_file(dir / "report.txt", testing::kPassReport);
    const std::string fake = testing::fake_benchmark(dir,
                                                     "dir=$(dirname \"$0\")\n"
                                                     "n=$(($(cat \"$dir/count\" 2>/dev/null || echo 0) + 1))\n"
                                                     "echo $n > \"$dir/count\"\n"
                                                     "if [ $n -ge 3 ]; then echo $$ > \"$dir/pid\"; exec sleep 60; fi\n"
                                                     "cat \"$dir/report.txt\"");
    const pid_t pid = spawn_companion(
        {"run", "--duration", "10m", "--korvanex", fake, "--export-json", (dir / "record.json").string()},
        dir / "out.txt", dir / "err.txt");
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 200 && !fs::exists(dir / "pid"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(dir / "pid")) << read_file(dir / "err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, SIGINT);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the soak went on after SIGINT";
    const pid_t child = std::stoi(read_file(dir / "pid"));
    for (int i = 0; i < 20 && kill(child, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool child_left = kill(child, 0) == 0;
    if (child_left) kill(child, SIGKILL);
    EXPECT_FALSE(child_left) << "the benchmark run was left running";
    const std::string out = read_file(dir / "out.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
    EXPECT_NE(out.find("soak: 2 runs in "), std::string::npos) << out << read_file(dir / "err.txt");
    EXPECT_NE(out.find("interrupted"), std::string::npos) << out;
    const json record = json::parse(read_file(dir / "record.json"));
    EXPECT_EQ(record["runs"].size(), 2u) << "the interrupted run is not kept";
}

}  // namespace
}  // namespace korvanex::report
