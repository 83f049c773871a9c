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
#include <map>
#include <set>
#include <sstream>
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

// A fake benchmark that prints report N (its own count of runs, kept beside
// it) from `reports`, the last one for every later run, after the seconds
// given with it; a mismatch report ends with status 1.
struct FakeRun {
    std::string report;
    const char* seconds = "0";
};

std::string counting_benchmark(const fs::path& dir, const std::vector<FakeRun>& runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        write_file(dir / ("report-" + std::to_string(i + 1) + ".txt"), runs[i].report);
        write_file(dir / ("sleep-" + std::to_string(i + 1)), runs[i].seconds);
    }
    const std::string last = std::to_string(runs.size());
    return testing::fake_benchmark(dir,
                                   "dir=$(dirname \"$0\")\n"
                                   "n=$(($(cat \"$dir/count\" 2>/dev/null || echo 0) + 1))\n"
                                   "echo $n > \"$dir/count\"\n"
                                   "[ $n -gt " + last + " ] && n=" + last + "\n"
                                   "sleep $(cat \"$dir/sleep-$n\")\n"
                                   "cat \"$dir/report-$n.txt\"\n"
                                   "grep -q MISMATCH \"$dir/report-$n.txt\" && exit 1\n"
                                   "exit 0");
}

std::string counting_benchmark(const fs::path& dir, const std::vector<std::string>& reports, const char* seconds) {
    std::vector<FakeRun> runs;
    for (const std::string& r : reports) runs.push_back({r, seconds});
    return counting_benchmark(dir, runs);
}

// The sample report over a 39269171-byte buffer, every checksum `checksum`.
std::string small_report(int checksum) { return testing::fixed_length_report(checksum); }

// The verdict's limits themselves are the library's tests (baseline_test);
// here, what the command line brings to them: the status, the inputs as
// given, and the options.
TEST(CompareBaseline, StatusOptionsAndSourcesAsGiven) {
    const fs::path dir = scratch("command");
    const std::string base = write_file(dir / "base.txt", report("14.02", "40.00"));
    const std::string past = write_file(dir / "past.txt", report("14.02", "37.96"));  // 5.1 % down
    const std::string far = write_file(dir / "far.txt", report("14.02", "37.00"));
    const std::string base_runs =
        save_folder(dir / "base-runs", peak_runs({"40.00", "40.20", "39.80", "40.10", "39.90"}));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a regression", {base, past}, kCheckFailed, "verdict: FAILED: regression in peak"},
        {"a wider limit for peak", {base, past, "--max-drop", "peak=6"}, kOk, "within the 6 % limit"},
        {"a limit for all", {base, past, "--max-drop", "10"}, kOk, "verdict: ok"},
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

    // A save folder with its record is named as it was given.
    const std::string fake = counting_benchmark(dir, {testing::kPassReport}, "0");
    const fs::path a1 = dir / "A1";
    ASSERT_EQ(companion({"run", "-q", "-n", "2", "--korvanex", fake, "--save", a1.string()}).exit_code, kOk);
    const fs::path verdict = dir / "verdict.json";
    const ProcessResult run =
        companion({"compare", "--baseline", a1.string(), base, "--export-json", verdict.string()});
    EXPECT_EQ(run.exit_code, kOk) << run.out << run.err;
    const json j = json::parse(read_file(verdict));
    EXPECT_EQ(j["baseline"]["sources"], json({a1.string()}));
    EXPECT_EQ(j["current"]["sources"], json({base}));
    EXPECT_NE(run.out.find("baseline: " + a1.string() + " (2 runs)\n"), std::string::npos) << run.out;
}

// A run record of `runs` runs of `report_text`, the first of them with
// `null_figure` null.
std::string record_with(const fs::path& dir, const std::string& name, const std::string& report_text,
                        std::size_t runs, const char* null_figure = nullptr) {
    const fs::path folder = dir / (name + "-runs");
    save_folder(folder, {report_text});
    const fs::path exported = dir / (name + ".json");
    json record = json::parse(R"({"schema": 1, "version": "x", "context": {"version": "x", "host": "h", "os": "",
        "kernel": "", "start_time": "", "benchmark_path": "", "benchmark_sha256": "", "arguments": [],
        "cpu_brand": "", "logical_processors": null, "affinity": "", "memory_total_bytes": null,
        "transparent_hugepages": null, "governor": null, "turbo": null}, "warnings": [], "runs": []})");
    const json report = json::parse(companion({"parse", (folder / "run-1.txt").string()}).out).at(0);
    for (std::size_t i = 0; i < runs; ++i) {
        json run = {{"run", i + 1}, {"status", 0},   {"duration_seconds", 1.0},
                    {"stderr", json::array()},       {"error", nullptr}, {"report", report}};
        if (i == 0 && null_figure != nullptr) run["report"][null_figure] = nullptr;
        record["runs"].push_back(run);
    }
    return write_file(exported, record.dump(2));
}

TEST(CompareBaseline, NothingMeasuredPassesNothing) {
    const fs::path dir = scratch("nothing");
    const std::string good = record_with(dir, "good", testing::kPassReport, 1);
    const std::string empty = record_with(dir, "empty", testing::kPassReport, 0);
    const std::string no_peak = record_with(dir, "no-peak", testing::kPassReport, 1, "peak_gbps");
    const std::string failed = save_folder(dir / "failed", {testing::mismatch_report()});
    struct Case {
        const char* name;
        std::string baseline;
        std::string current;
        std::string says;  // a line of standard output
    };
    const std::vector<Case> cases = {
        {"an empty current side", good, empty, "failed check: no completed run on the current side\n"},
        {"an empty baseline side", empty, good, "failed check: no completed run on the baseline side\n"},
        {"both empty", empty, empty,
         "verdict: FAILED: no completed run on the baseline side; no completed run on the current side\n"},
        {"only failed runs", good, failed, "failed check: no completed run on the current side\n"},
        {"a figure missing on the current side", good, no_peak, "failed check: peak: no value on the current side\n"},
        {"a figure missing on the baseline side", no_peak, good,
         "failed check: peak: no value on the baseline side\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path verdict = dir / "verdict.json";
        const ProcessResult run =
            companion({"compare", "--baseline", c.baseline, c.current, "--export-json", verdict.string()});
        EXPECT_EQ(run.exit_code, kCheckFailed) << run.out << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("verdict: ok"), std::string::npos) << run.out;
        EXPECT_FALSE(json::parse(read_file(verdict))["missing"].empty());
    }
    // The same figure missing on both sides is not judged, and fails nothing.
    const ProcessResult neither = companion({"compare", "--baseline", no_peak, no_peak});
    EXPECT_EQ(neither.exit_code, kOk) << neither.out;
    EXPECT_NE(neither.out.find("peak: no value on either side"), std::string::npos) << neither.out;
}

TEST(CompareBaseline, UnlikeSidesFailedRunsAndErrors) {
    const fs::path dir = scratch("unlike");
    const std::string base = write_file(dir / "base.txt", testing::kPassReport);
    const std::string other = write_file(
        dir / "other.txt", testing::fixed_length_report(testing::kFixedLengthChecksum));
    const std::string mismatch = write_file(dir / "mismatch.txt", testing::mismatch_report());
    const std::string folder = save_folder(dir / "with-mismatch", {testing::kPassReport, testing::mismatch_report()});
    const std::string drift = save_folder(dir / "drift", {small_report(1945), small_report(1949)});
    // Save folders whose run-1.status is not an exit status.
    const auto bad_status = [&](const char* name, const char* text) {
        const std::string saved = save_folder(dir / name, {testing::kPassReport});
        write_file(fs::path(saved) / "run-1.status", text);
        return saved;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "compare"
        int status;
        std::string says;  // on standard output, or standard error for status 2 and 64
    };
    const std::vector<Case> cases = {
        {"unlike buffers",
         {"--baseline", base, other},
         kCheckFailed,
         "unlike: buffer length 268500977 bytes on the baseline, 39269171 bytes now"},
        {"unlike but allowed", {"--baseline", base, other, "--allow-different"}, kOk, "(allowed by --allow-different)"},
        {"a mismatch report",
         {"--baseline", base, mismatch},
         kCheckFailed,
         "checksum mismatch: AVX2 peak -1888, scalar -1889"},
        {"a mismatch run in a folder", {"--baseline", folder, base}, kCheckFailed, "run 2: checksum mismatch"},
        {"checksums that drift in a folder",
         {"--baseline", drift, other},
         kCheckFailed,
         "run 2: checksum 1949 where every 39269171-byte buffer sums to 1945: the buffer changed after it was filled (a memory fault), or the report was altered"},
        {"a missing input", {"--baseline", base, (dir / "missing.txt").string()}, kInputOutput,
         "No such file or directory"},
        {"not a report", {"--baseline", write_file(dir / "junk.txt", "hello\n"), base}, kInputOutput, "junk.txt"},
        {"an empty status file", {"--baseline", bad_status("empty-status", ""), base}, kInputOutput,
         "empty-status/run-1.status: the file is empty, not an exit status"},
        {"a status file of garbage", {"--baseline", bad_status("garbage-status", "passed\n"), base}, kInputOutput,
         "garbage-status/run-1.status: not an exit status"},
        {"a status with more on its line", {"--baseline", base, bad_status("trailing-status", "0 ok\n")}, kInputOutput,
         "trailing-status/run-1.status: not an exit status"},
        {"a status file in plain compare too", {bad_status("plain-status", "x"), base}, kInputOutput,
         "plain-status/run-1.status: not an exit status"},
        {"plain compare reports a failed run's data", {mismatch, base}, kOk, "mismatch"},
        {"no current side", {"--baseline", base}, kUsage, ""},
        {"a bad limit", {"--baseline", base, base, "--max-drop", "speed=3"}, kUsage, "speed=3"},
        {"a limit above 1000 %", {"--baseline", base, base, "--max-drop", "1001"}, kUsage, "1001"},
        {"--max-drop without --baseline", {"--max-drop", "3", base, base}, kUsage, "--baseline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"compare"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = companion(args);
        EXPECT_EQ(run.exit_code, c.status) << run.out << run.err;
        const std::string& where = c.status == kInputOutput || c.status == kUsage ? run.err : run.out;
        EXPECT_NE(where.find(c.says), std::string::npos) << run.out << run.err;
    }    // parse reports data too: a failed run's report, read correctly, is 0.
    const ProcessResult parsed = companion({"parse", mismatch});
    EXPECT_EQ(parsed.exit_code, kOk) << parsed.err;
    EXPECT_NE(parsed.out.find("\"outcome\": \"mismatch\""), std::string::npos) << parsed.out;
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
    EXPECT_NE(read_file(md_path).find(
                  "| peak | 40.00 GB/s | 37.96 GB/s | 5.1 % slower | 5 % | - | **regression** |"),
              std::string::npos)
        << read_file(md_path);

    const ProcessResult full = companion({"compare", "--baseline", base, past, "--export-json", "/dev/full"});
    EXPECT_EQ(full.exit_code, kInputOutput) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
}

// The documented keys of each table of a Markdown document, by the heading
// above the table and the table's place under it: "| `a`, `b` | ..." gives
// a and b.
std::map<std::string, std::vector<std::set<std::string>>> documented_keys(const fs::path& doc) {
    std::map<std::string, std::vector<std::set<std::string>>> tables;
    std::istringstream in(read_file(doc));
    std::string heading;
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) heading = line.substr(3);
        if (line.rfind("| key |", 0) == 0) {
            tables[heading].emplace_back();
            in_table = true;
            continue;
        }
        if (line.empty() || line[0] != '|') in_table = false;
        if (!in_table || line.rfind("|---", 0) == 0) continue;
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        for (std::size_t at = first.find('`'); at != std::string::npos; at = first.find('`', at)) {
            const std::size_t end = first.find('`', at + 1);
            tables[heading].back().insert(first.substr(at + 1, end - at - 1));
            at = end + 1;
        }
    }
    return tables;
}

std::set<std::string> keys_of(const json& object) {
    std::set<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
    return keys;
}

// A reader of our own would not miss a key we stopped writing; the
// documents are the contract, so every key is checked against them, both
// ways.
TEST(Documents, EveryOutputKeyIsDocumented) {
    const fs::path dir = scratch("documented");
    const std::string fake = counting_benchmark(
        dir, {{small_report(1945)}, {small_report(1949)}, {testing::mismatch_report()}, {small_report(1945), "0"}});
    const fs::path record_path = dir / "record.json";
    const ProcessResult soak = companion(
        {"run", "-q", "--duration", "1h", "--korvanex", fake, "--export-json", record_path.string()});
    EXPECT_EQ(soak.exit_code, kCheckFailed) << soak.err;
    const json record = json::parse(read_file(record_path));
    const auto run_record = documented_keys(fs::path(KORVANEX_DOCS) / "run-record.md");
    EXPECT_EQ(keys_of(record), run_record.at("Top level").at(0));
    EXPECT_EQ(keys_of(record["context"]), run_record.at("`context`").at(0));
    EXPECT_EQ(keys_of(record["runs"].at(0)), run_record.at("`runs`").at(0));
    EXPECT_EQ(keys_of(record["soak"]), run_record.at("`soak`").at(0));
    EXPECT_EQ(keys_of(record["statistics"].at(0)), run_record.at("`statistics`").at(0));
    EXPECT_EQ(keys_of(record["statistics"].at(0)["figures"]["single_gbps"]), run_record.at("`statistics`").at(1));

    const fs::path verdict_path = dir / "verdict.json";
    const std::string base = write_file(dir / "base.txt", testing::kPassReport);
    const std::string other = write_file(
        dir / "other.txt", testing::fixed_length_report(testing::kFixedLengthChecksum));
    const std::string failed = save_folder(dir / "failed", {testing::kPassReport, testing::mismatch_report()});
    companion({"compare", "--baseline", base, other, failed, "--export-json", verdict_path.string()});
    const json verdict = json::parse(read_file(verdict_path));
    const auto baseline = documented_keys(fs::path(KORVANEX_DOCS) / "baseline-verdict.md");
    EXPECT_EQ(keys_of(verdict), baseline.at("Top level").at(0));
    EXPECT_EQ(keys_of(verdict["baseline"]), baseline.at("`baseline` and `current`").at(0));
    EXPECT_EQ(keys_of(verdict["noise_test"]), baseline.at("`noise_test`").at(0));
    EXPECT_EQ(keys_of(verdict["differences"].at(0)), baseline.at("`differences`").at(0));
    EXPECT_EQ(keys_of(verdict["failed_runs"].at(0)), baseline.at("`failed_runs`").at(0));
    EXPECT_EQ(keys_of(verdict["figures"].at(0)), baseline.at("`figures`").at(0));
    EXPECT_EQ(keys_of(verdict["figures"].at(0)["current"]), baseline.at("`figures`").at(1));
}

TEST(Soak, StopsAtTheFirstFailingRunUnlessKeepGoing) {
    struct Case {
        const char* name;
        std::vector<FakeRun> runs;  // the last one for every later run
        bool keep_going;
        int started;       // how many runs the benchmark made
        std::string says;  // a line of the summary
    };
    // With --keep-going the budget is counted in runs: five quick runs, and
    // the fifth takes longer than the whole budget.
    const std::vector<Case> cases = {
        {"a mismatch",
         {{testing::kPassReport}, {testing::kPassReport}, {testing::mismatch_report()}, {testing::kPassReport}},
         false,
         3,
         "soak: run 3: checksum mismatch: AVX2 peak -1888, scalar -1889; earlier runs over the same 268500977-byte "
         "buffer (runs 1, 2) gave only the scalar checksum -1889; the soak stopped there (--keep-going runs on)\n"},
        {"checksums that drift",
         {{small_report(1945)}, {small_report(1945)}, {small_report(1949)}, {small_report(1945)}},
         false,
         3,
         "soak: run 3: checksum 1949 where every 39269171-byte buffer sums to 1945: the buffer changed after it was filled (a memory fault), or the report was altered; the soak stopped there "
         "(--keep-going runs on)\n"},
        {"checksums that drift, kept going",
         {{small_report(1945)},
          {small_report(1945)},
          {small_report(1949)},
          {small_report(1945)},
          {small_report(1945), "6"}},
         true,
         5,
         ", 1 failed; stopped: budget spent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch("soak-stop");
        const std::string fake = counting_benchmark(dir, c.runs);
        const fs::path saved = dir / "runs";
        std::vector<std::string> args = {"run",   "-q",     "--duration",     c.keep_going ? "5s" : "1h",
                                         "--korvanex", fake, "--save",       saved.string(),
                                         "--export-json", (dir / "record.json").string()};
        if (c.keep_going) args.push_back("--keep-going");
        const ProcessResult run = companion(args);
        EXPECT_EQ(run.exit_code, kCheckFailed) << run.out << run.err;
        EXPECT_EQ(read_file(dir / "count"), std::to_string(c.started) + "\n");
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(saved / ("run-" + std::to_string(c.started + 1) + ".txt")));
        const json record = json::parse(read_file(dir / "record.json"));
        ASSERT_EQ(record["runs"].size(), static_cast<std::size_t>(c.started));
        EXPECT_FALSE(record["runs"][2]["failure"].is_null());
        EXPECT_EQ(record["soak"]["stopped"], c.keep_going ? "budget spent" : "first failure");
        EXPECT_EQ(record["soak"]["keep_going"], c.keep_going);
    }
}

TEST(Soak, StopsInTimeAndShowsProgress) {
    const fs::path dir = scratch("soak-time");
    const std::string fake = counting_benchmark(dir, {testing::kPassReport}, "0.2");
    const ProcessResult run =
        companion({"run", "--duration", "2s", "--korvanex", fake, "--export-json", (dir / "record.json").string(),
                   "--export-markdown", (dir / "summary.md").string()});
    EXPECT_EQ(run.exit_code, kOk) << run.out << run.err;
    const json record = json::parse(read_file(dir / "record.json"));
    const std::size_t runs = record["runs"].size();
    ASSERT_GE(runs, 1u);
    // Judged on the soak's own account of its runs' times, as it decides,
    // not on the wall clock of a machine that may be slow or busy: the last
    // run started inside the budget, and no further one was worth starting
    // (less than half a mean run was left).
    double elapsed = 0.0;
    for (const json& r : record["runs"]) elapsed += r["duration_seconds"].get<double>();
    const double last = record["runs"].back()["duration_seconds"].get<double>();
    EXPECT_LT(elapsed - last, 2.0) << "a run started after the budget was spent";
    EXPECT_LE(2.0 - elapsed, 0.5 * elapsed / static_cast<double>(runs)) << "it stopped with time left for a run";
    EXPECT_NEAR(record["soak"]["elapsed_seconds"].get<double>(), elapsed, 1e-6);
    EXPECT_EQ(read_file(dir / "count"), std::to_string(runs) + "\n");
    EXPECT_EQ(record["soak"]["budget_seconds"], 2.0);
    EXPECT_EQ(record["soak"]["stopped"], "budget spent");
    EXPECT_NE(read_file(dir / "summary.md").find("- soak: " + std::to_string(runs) + " run"), std::string::npos)
        << read_file(dir / "summary.md");
    // Standard error is not a terminal here: one plain line per run.
    EXPECT_NE(run.err.find("run 1, 0:00:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" left, 0 failed, last single 14.02 GB/s, peak 41.37 GB/s\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("run " + std::to_string(runs) + ", "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos);

    // On a terminal (script(1) gives it one) each line rewrites the last.
    if (korvanex::testing::program_on_path("script")) {
        ProcessOptions terminal;
        fs::remove(dir / "count");
        const fs::path shown_record = dir / "shown.json";
        terminal.argv = {"script", "-qec",
                         std::string(KORVANEX_REPORT_EXE) + " run --duration 1s --korvanex " + fake +
                             " --export-json " + shown_record.string() + " > /dev/null",
                         "/dev/null"};
        const ProcessResult shown = run_process(terminal);
        EXPECT_EQ(shown.exit_code, kOk) << shown.out;
        // How many runs fit in the budget is the machine's affair; each
        // after the first rewrites the line before it.
        const std::size_t shown_runs = json::parse(read_file(shown_record))["runs"].size();
        for (std::size_t n = 2; n <= shown_runs; ++n) {
            EXPECT_NE(shown.out.find(" GB/s\rrun " + std::to_string(n) + ", "), std::string::npos) << shown.out;
        }
        EXPECT_NE(shown.out.find("run 1, "), std::string::npos) << shown.out;
    }

    fs::remove(dir / "count");
    const ProcessResult quiet = companion({"run", "-q", "--duration", "1s", "--korvanex", fake});
    EXPECT_EQ(quiet.exit_code, kOk);
    EXPECT_EQ(quiet.err, "");
}

// A benchmark that hangs: --timeout kills each of its runs, which fail with
// the duration as given, and a soak keeps its budget.
TEST(Timeout, HungBenchmarkFailsItsRunAndTheSoakKeepsItsBudget) {
    const fs::path dir = scratch("timeout");
    const std::string hung = testing::fake_benchmark(dir, "exec sleep 60");
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult plain = companion({"run", "-q", "-n", "1", "--timeout", "1s", "--korvanex", hung,
                                           "--export-markdown", (dir / "plain.md").string()});
    EXPECT_EQ(plain.exit_code, kCheckFailed) << plain.out << plain.err;
    // Asked to stop (SIGTERM), it did.
    EXPECT_NE(plain.out.find("1    143     unreadable   timed out after 1s\n"), std::string::npos) << plain.out;
    EXPECT_NE(read_file(dir / "plain.md").find("| timed out after 1s |"), std::string::npos);

    const ProcessResult soak = companion({"run", "-q", "--duration", "3s", "--timeout", "1s", "--keep-going",
                                          "--korvanex", hung, "--export-json", (dir / "soak.json").string()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(soak.exit_code, kCheckFailed) << soak.out << soak.err;
    const json record = json::parse(read_file(dir / "soak.json"));
    ASSERT_FALSE(record["runs"].empty());
    for (const json& r : record["runs"]) {
        EXPECT_EQ(r["timed_out_after"], "1s");
        EXPECT_EQ(r["failure"], "timed out after 1s");
    }
    // 1 s for the plain run, the 3 s budget and at most one timeout past
    // it; far less than a single run of the hung benchmark.
    EXPECT_LT(seconds, 30.0) << "a hung run was waited for";
    EXPECT_LE(record["soak"]["elapsed_seconds"].get<double>(), 3.0 + 1.0 + 1.0);
}

// The sample report over a 67174385-byte buffer (--size-mb 64), every
// checksum `checksum`; every such buffer sums to -5733.
std::string size_64_report(const char* checksum) {
    std::string text = replace(testing::kPassReport,
                               "1.60% of total RAM -> 256.1 MiB (32 MiB floor, 4096 MiB cap, 40% of available)",
                               "explicit 64 MiB (capped at 80% of available)");
    text = replace(text, "256.06 MiB (268500977 bytes)", "64.06 MiB (67174385 bytes)");
    for (std::size_t at = text.find("-1889"); at != std::string::npos; at = text.find("-1889")) {
        text.replace(at, 5, checksum);
    }
    return text;
}

// A report off the checksum its buffer length always gives is a failed run
// in every command and every output, with one outcome; so two sides or two
// hosts over one length can no longer both pass. A report whose verdict its
// own checksums contradict is refused.
TEST(KnownChecksum, EveryOutputFailsAReportOffTheKnownAnswer) {
    const fs::path dir = scratch("known-checksum");
    const std::string good = write_file(dir / "good.txt", size_64_report("-5733"));
    const std::string bad = write_file(dir / "bad.txt", size_64_report("-5999"));
    const std::string why = "checksum -5999 where every 67174385-byte buffer sums to -5733: the buffer changed after "
                            "it was filled (a memory fault), or the report was altered";

    const ProcessResult parsed = companion({"parse", good, bad});
    ASSERT_EQ(parsed.exit_code, kOk) << parsed.err;
    const json rows = json::parse(parsed.out);
    EXPECT_EQ(rows[0]["outcome"], "pass");
    EXPECT_EQ(rows[1]["outcome"], "mismatch");
    const ProcessResult csv = companion({"parse", "--format", "csv", bad});
    EXPECT_EQ(csv.out.substr(csv.out.rfind(',')), ",mismatch\n") << csv.out;
    const ProcessResult metrics = companion({"parse", "--format", "prometheus", bad});
    EXPECT_NE(metrics.out.find("korvanex_outcome{result=\"mismatch\"} 1\n"), std::string::npos) << metrics.out;
    EXPECT_NE(metrics.out.find("korvanex_checksums_agree 0\n"), std::string::npos) << metrics.out;

    const ProcessResult fleet = companion({"fleet", good, bad});
    EXPECT_EQ(fleet.exit_code, kCheckFailed) << fleet.out << fleet.err;
    EXPECT_NE(fleet.out.find("run 1: " + why), std::string::npos) << fleet.out;

    for (const auto& [baseline, current] : {std::pair{good, bad}, std::pair{bad, good}}) {
        const ProcessResult gate = companion({"compare", "--baseline", baseline, current});
        EXPECT_EQ(gate.exit_code, kCheckFailed) << gate.out << gate.err;
        EXPECT_NE(gate.out.find(why), std::string::npos) << gate.out;
    }
    const ProcessResult same = companion({"compare", "--baseline", good, good});
    EXPECT_EQ(same.exit_code, kOk) << same.out << same.err;

    const std::string liar = write_file(
        dir / "liar.txt", replace(size_64_report("-5733"), "    AVX2 peak          -5733", "    AVX2 peak          -5999"));
    const ProcessResult refused = companion({"parse", liar});
    EXPECT_EQ(refused.exit_code, kInputOutput);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("liar.txt: line 34: \"    invariant          MATCH\": MATCH where AVX2 peak -5999 "
                               "differs from the scalar checksum -5733"),
              std::string::npos)
        << refused.err;
}

// The companion started directly (not through a shell, which would have it
// ignore SIGINT in the background), its output in files. Its temporary
// folder (TMPDIR) is the folder of those files: a companion killed outright
// cannot remove the one it made for its runs.
pid_t spawn_companion(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<std::string> all = {KORVANEX_REPORT_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"TMPDIR=" + out.parent_path().string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("TMPDIR=", 0) != 0) environment.push_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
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
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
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
                                                     "if [ $n -ge 3 ]; then echo $$ > \"$dir/pid.new\"; mv \"$dir/pid.new\" \"$dir/pid\"; exec sleep 60; fi\n"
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
    EXPECT_EQ(record["interrupted"], true);
    EXPECT_EQ(record["soak"]["stopped"], "interrupted");
}

// Waits up to 10 s for `pid` to end; kills it and returns false if it does not.
bool ended_in_time(pid_t pid, int& status) {
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// Waits up to 10 s for the file `path` to exist.
bool appears(const fs::path& path) {
    for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

// Whether process `pid` runs: it exists and is no zombie (an orphan's
// zombie waits for a parent that may never reap it, as in a container).
bool running(pid_t pid) {
    if (kill(pid, 0) != 0) return false;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

// Whether process `pid` is gone within a second; kills it if not.
bool gone(pid_t pid) {
    for (int i = 0; i < 20 && running(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool left = running(pid);
    if (left) kill(pid, SIGKILL);
    return !left;
}

// A fake benchmark whose runs 1 and 2 pass at once and whose run 3 hangs,
// its pid in the file "pid" beside it (written under another name and
// renamed: the file never appears empty).
std::string hangs_at_run_three(const fs::path& dir) {
    write_file(dir / "report.txt", testing::kPassReport);
    return testing::fake_benchmark(dir,
                                   "dir=$(dirname \"$0\")\n"
                                   "n=$(($(cat \"$dir/count\" 2>/dev/null || echo 0) + 1))\n"
                                   "echo $n > \"$dir/count\"\n"
                                   "if [ $n -ge 3 ]; then echo $$ > \"$dir/pid.new\"; mv \"$dir/pid.new\" \"$dir/pid\"; exec sleep 60; fi\n"
                                   "cat \"$dir/report.txt\"");
}

TEST(RunCommand, InterruptedRunKeepsTheFinishedRuns) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        const fs::path dir = scratch("interrupt-" + std::to_string(signal_number));
        const std::string fake = hangs_at_run_three(dir);
        const pid_t pid = spawn_companion({"run", "-n", "5", "--korvanex", fake, "--save", (dir / "saved").string(),
                                           "--export-json", (dir / "record.json").string(), "--export-csv",
                                           (dir / "runs.csv").string(), "--export-markdown",
                                           (dir / "summary.md").string()},
                                          dir / "out.txt", dir / "err.txt");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(appears(dir / "pid")) << read_file(dir / "err.txt");
        kill(pid, signal_number);
        int status = 0;
        ASSERT_TRUE(ended_in_time(pid, status)) << "the run went on after the signal";
        EXPECT_TRUE(gone(std::stoi(read_file(dir / "pid")))) << "the benchmark run was left running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number) << status;
        const std::string out = read_file(dir / "out.txt");
        EXPECT_NE(out.find("\n2    0       pass "), std::string::npos) << out;
        const json record = json::parse(read_file(dir / "record.json"));
        EXPECT_EQ(record["runs"].size(), 2u) << "the run cut short is not kept";
        EXPECT_EQ(record["interrupted"], true);
        EXPECT_TRUE(record["soak"].is_null());
        EXPECT_EQ(json::parse(read_file(dir / "saved" / "record.json"))["runs"].size(), 2u);
        EXPECT_EQ(korvanex::testing::split_lines(read_file(dir / "runs.csv")).size(), 3u);
        EXPECT_NE(read_file(dir / "summary.md").find("- interrupted: "), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "saved" / "run-3.txt"));
    }
}

// Killing the companion outright leaves no benchmark behind.
TEST(RunCommand, KilledCompanionTakesTheBenchmarkWithIt) {
    const fs::path dir = scratch("companion-killed");
    const std::string fake = hangs_at_run_three(dir);
    const pid_t pid = spawn_companion({"run", "-q", "-n", "5", "--korvanex", fake}, dir / "out.txt", dir / "err.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(appears(dir / "pid")) << read_file(dir / "err.txt");
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(gone(std::stoi(read_file(dir / "pid")))) << "the benchmark outlived the companion";
    // Its runs' folder, which it could not remove, is in the test's folder.
    bool kept = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        kept = kept || entry.path().filename().string().rfind("korvanex-report-", 0) == 0;
    EXPECT_TRUE(kept) << "the companion's temporary folder is not in " << dir;
}

// The processes whose command line holds `marker`, zombies left out.
std::vector<pid_t> marked_processes(const std::string& marker) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command = read_file(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        const pid_t pid = std::stoi(name);
        if (command.find(marker) != std::string::npos && pid != getpid() && running(pid)) found.push_back(pid);
    }
    return found;
}

// Whether every process with `marker` is gone within 5 s; kills those left.
bool none_marked(const std::string& marker) {
    for (int i = 0; i < 100 && !marked_processes(marker).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<pid_t> left = marked_processes(marker);
    for (const pid_t pid : left) kill(pid, SIGKILL);
    return left.empty();
}

// A copy of sleep in `dir` whose name is a marker unique to this test
// process and `name`, to find its processes by; returns the marker.
std::string marked_sleep(const fs::path& dir, const std::string& name) {
    const std::string marker = "korvanex-marker-" + std::to_string(getpid()) + "-" + name;
    const fs::path sleep = fs::exists("/bin/sleep") ? "/bin/sleep" : "/usr/bin/sleep";
    fs::copy_file(sleep, dir / marker, fs::copy_options::overwrite_existing);
    return marker;
}

// A wrapper script, as `--korvanex ./wrap.sh` runs one: it starts the marked
// sleep twice, once as a child it waits for and once orphaned by a subshell
// that ends at once, and then writes the file "ready".
std::string wrapper(const fs::path& dir, const std::string& marker) {
    const fs::path path = dir / "wrap.sh";
    write_file(path, "#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "( \"$dir/" + marker + "\" 300 & )\n"
                     "\"$dir/" + marker + "\" 300 &\n"
                     "echo ready > \"$dir/ready.new\"; mv \"$dir/ready.new\" \"$dir/ready\"\n"
                     "wait\n");
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

// A run and everything it starts form one unit: after a timeout, SIGINT,
// SIGTERM or SIGKILL of the companion, no process of it is left, the
// grandchildren of a wrapper script included.
TEST(RunCommand, NoProcessOfARunOutlivesItsEnd) {
    struct Case {
        const char* name;
        int signal_number;  // sent to the companion; 0: the run times out
    };
    for (const Case& c : {Case{"timeout", 0}, Case{"sigint", SIGINT}, Case{"sigterm", SIGTERM},
                          Case{"sigkill", SIGKILL}}) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch(std::string("unit-") + c.name);
        const std::string marker = marked_sleep(dir, c.name);
        std::vector<std::string> args = {"run", "-q", "-n", "1", "--korvanex", wrapper(dir, marker)};
        if (c.signal_number == 0) args.insert(args.end(), {"--timeout", "1s"});
        const pid_t pid = spawn_companion(args, dir / "out.txt", dir / "err.txt");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(appears(dir / "ready")) << read_file(dir / "err.txt");
        if (c.signal_number != 0) kill(pid, c.signal_number);
        int status = 0;
        ASSERT_TRUE(ended_in_time(pid, status)) << "the companion went on";
        EXPECT_TRUE(none_marked(marker)) << "a process of the run outlived it";
        if (c.signal_number == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            EXPECT_NE(read_file(dir / "out.txt").find("timed out after 1s"), std::string::npos)
                << read_file(dir / "out.txt");
        }
    }
}

// A benchmark that ignores SIGTERM is killed --kill-after later; a run
// stopped for its time failed even when it then exited 0 with a passing
// report, in every output.
TEST(RunCommand, StoppedRunsEndAndNeverPass) {
    const fs::path dir = scratch("kill-after");
    const std::string marker = marked_sleep(dir, "ignores-term");
    const std::string deaf = testing::fake_benchmark(dir, "trap '' TERM\nexec \"$(dirname \"$0\")/" + marker + "\" 300");
    const ProcessResult killed =
        companion({"run", "-q", "-n", "1", "--timeout", "1s", "--kill-after", "1s", "--korvanex", deaf});
    EXPECT_EQ(killed.exit_code, kCheckFailed) << killed.out << killed.err;
    EXPECT_NE(killed.out.find("1    137     unreadable   timed out after 1s\n"), std::string::npos) << killed.out;
    EXPECT_TRUE(none_marked(marker));

    const fs::path late = scratch("kill-after-late");
    write_file(late / "report.txt", testing::kPassReport);
    const std::string obliging = testing::fake_benchmark(
        late, "trap 'cat \"$(dirname \"$0\")/report.txt\"; exit 0' TERM\nsleep 300 &\nwait");
    const ProcessResult passed =
        companion({"run", "-q", "-n", "1", "--timeout", "1s", "--korvanex", obliging, "--export-json",
                   (late / "record.json").string(), "--export-prometheus", (late / "metrics.prom").string()});
    EXPECT_EQ(passed.exit_code, kCheckFailed) << passed.out << passed.err;
    EXPECT_NE(passed.out.find("1    0       pass "), std::string::npos) << passed.out;
    EXPECT_NE(passed.out.find("  timed out after 1s\n"), std::string::npos) << passed.out;
    const json record = json::parse(read_file(late / "record.json"));
    EXPECT_EQ(record["runs"][0]["status"], 0);
    EXPECT_EQ(record["runs"][0]["failure"], "timed out after 1s");
    const std::string metrics = read_file(late / "metrics.prom");
    EXPECT_NE(metrics.find("korvanex_outcome{result=\"pass\"} 0\n"), std::string::npos) << metrics;
}

// With --duration and no --timeout, a run still going when the budget is
// spent gets the soak's grace (the longer of 60 s and twice the longest
// finished run), then fails as timed out: a hung run cannot hold a soak.
TEST(Soak, HungRunEndsWithinTheBudgetAndItsGrace) {
    const fs::path dir = scratch("soak-hung");
    const std::string marker = marked_sleep(dir, "soak-hung");
    write_file(dir / "report.txt", testing::kPassReport);
    const std::string fake = testing::fake_benchmark(dir,
                                                     "dir=$(dirname \"$0\")\n"
                                                     "n=$(($(cat \"$dir/count\" 2>/dev/null || echo 0) + 1))\n"
                                                     "echo $n > \"$dir/count\"\n"
                                                     "[ $n -ge 2 ] && exec \"$dir/" + marker + "\" 300\n"
                                                     "cat \"$dir/report.txt\"");
    const ProcessResult run = companion({"run", "-q", "--duration", "2s", "--kill-after", "1s", "--korvanex", fake,
                                         "--export-json", (dir / "record.json").string()});
    EXPECT_EQ(run.exit_code, kCheckFailed) << run.out << run.err;
    EXPECT_TRUE(none_marked(marker));
    const json record = json::parse(read_file(dir / "record.json"));
    ASSERT_EQ(record["runs"].size(), 2u);
    EXPECT_EQ(record["runs"][1]["timed_out_after"], "the soak's budget and its grace of 0:01:00");
    EXPECT_EQ(record["runs"][1]["failure"], "timed out after the soak's budget and its grace of 0:01:00");
    EXPECT_GE(record["runs"][1]["duration_seconds"].get<double>(), 60.0) << "the grace was given";
    EXPECT_EQ(record["soak"]["stopped"], "first failure");
}

// Every output is checked before the first run: a problem ends the command
// at once, before the benchmark ever starts.
TEST(RunCommand, UnwritableOutputsAreFoundBeforeTheFirstRun) {
    const fs::path dir = scratch("outputs-first");
    const std::string fake = counting_benchmark(dir, {testing::kPassReport}, "0");
    const fs::path folder = dir / "a-folder";
    fs::create_directories(folder);
    const std::string file = write_file(dir / "a-file", "x");
    struct Case {
        std::vector<std::string> args;
        std::string says;  // on standard error
    };
    const std::vector<Case> cases = {
        {{"--export-json", "/nonexistent/x.json"}, "korvanex-report: /nonexistent/x.json: No such file or directory"},
        {{"--export-csv", folder.string()}, folder.string() + ": is a folder, not a file"},
        {{"--export-markdown", file + "/x.md"}, file + "/x.md: Not a directory"},
        {{"--export-prometheus", (dir / "none" / "x.prom").string()}, "none/x.prom: No such file or directory"},
        {{"--save", file + "/sub"}, file + "/sub: cannot make the save folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"run", "-q", "-n", "2", "--korvanex", fake};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = companion(args);
        EXPECT_EQ(run.exit_code, kInputOutput) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "count")) << "a run was started";
        EXPECT_EQ(run.out, "");
    }
}

// The run table and its Markdown name each failed run's failure, and never a
// temporary folder that is gone by the time they are read.
TEST(RunCommand, FailedRunsAreNamedWhereTheyAreShown) {
    struct Case {
        std::string body;  // of the fake benchmark
        std::string row;   // its row in the printed table
        std::string cell;  // the failure cell of its Markdown row
    };
    const std::string report_file = "\"$(dirname \"$0\")/report.txt\"";
    const std::vector<Case> cases = {
        {"kill -9 $$", "1    137     unreadable   killed by signal 9 (SIGKILL)\n", "| killed by signal 9 (SIGKILL) |"},
        {"cat " + report_file + "; exit 1",
         "  -1889  checksum mismatch: AVX2 peak -1888, scalar -1889\n",
         "| checksum mismatch: AVX2 peak -1888, scalar -1889 |"},
        {"echo hello",
         "1    0       unreadable   unreadable report (status 0): line 1: expected \"KORVANEX\", found \"hello\"\n",
         "| unreadable report (status 0): line 1: expected \"KORVANEX\", found \"hello\" |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const fs::path dir = scratch("named");
        write_file(dir / "report.txt", testing::mismatch_report());
        const std::string fake = testing::fake_benchmark(dir, c.body);
        const fs::path temporary = dir / "tmp";
        fs::create_directories(temporary);
        ProcessOptions options;
        options.argv = {KORVANEX_REPORT_EXE, "run", "-q", "-n", "1", "--korvanex", fake, "--export-markdown",
                        (dir / "summary.md").string()};
        options.set_env = {"TMPDIR=" + temporary.string()};
        const ProcessResult run = run_process(options);
        EXPECT_EQ(run.exit_code, kCheckFailed) << run.out << run.err;
        EXPECT_NE(run.out.find(c.row), std::string::npos) << run.out;
        EXPECT_NE(read_file(dir / "summary.md").find(c.cell), std::string::npos) << read_file(dir / "summary.md");
        EXPECT_EQ((run.out + run.err + read_file(dir / "summary.md")).find(temporary.string()), std::string::npos)
            << run.out << run.err;
    }
}

}  // namespace
}  // namespace korvanex::report
