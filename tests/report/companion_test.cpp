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
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

ProcessResult companion(std::vector<std::string> args) {
    ProcessOptions options;
    options.argv = {KORVANEX_REPORT_EXE};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return run_process(options);
}

ProcessResult korvanex_run(std::vector<std::string> argv, unsigned long long address_space_limit = 0) {
    ProcessOptions options;
    options.argv = std::move(argv);
    options.address_space_limit = address_space_limit;
    options.timeout_seconds = 300;
    return run_process(options);
}

// A folder of this test's own, emptied first.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::path(KORVANEX_REPORT_SCRATCH) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
    std::string s;
    add(s, "KORVANEX\n===============================\n\n");
    add(s, "    mode               %s\n", j["mode"].get<std::string>().c_str());
    add(s, "    priority           %s\n", j["priority_high"].get<bool>() ? "high (process priority class)" : "normal");
    add(s, "    memory             %.1f GiB total, %.1f GiB available\n", j["memory_total_gib"].get<double>(),
        j["memory_available_gib"].get<double>());
    const std::string policy = j["buffer_policy"];
    if (policy == "explicit") {
        add(s, "    buffer policy      explicit %lld MiB (capped at 80%% of available)\n\n",
            j["policy_requested_mb"].get<long long>());
    } else if (policy == "share") {
        add(s, "    buffer policy      %.2f%% of total RAM -> %.1f MiB (32 MiB floor, 4096 MiB cap, 40%% of available)\n\n",
            j["policy_share_percent"].get<double>(), j["policy_buffer_mib"].get<double>());
    } else {
        add(s, "    buffer policy      fixed 37.45 MiB (--normal)\n\n");
    }
    if (j["vendor"].is_null()) return s;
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
    if (j["arena_ns_per_block"].is_null()) return s;
    add(s, "[2] MONOTONIC ARENA ALLOCATION SPEED\n");
    add(s, "    %.3f ns/block, %llu blocks, median of 7 runs\n\n", j["arena_ns_per_block"].get<double>(),
        j["arena_blocks"].get<unsigned long long>());
    if (j["threads"].is_null()) return s;
    const long long threads = j["threads"];
    add(s, "[3] PEAK HARDWARE AVX2 THROUGHPUT\n");
    add(s, "    mode               %s, %lld thread%s\n", j["mode"].get<std::string>().c_str(), threads,
        threads > 1 ? "s" : "");
    const unsigned long long bytes = j["buffer_bytes"];
    add(s, "    buffer             %.2f MiB (%llu bytes), xorshift32\n", static_cast<double>(bytes) / 1048576.0, bytes);
    const bool avx2 = j["avx2_usable"];
    if (!avx2) {
        add(s, "    throughput         not measured: AVX2 is not usable here\n\n");
    } else {
        add(s, "    single thread      %.2f GB/s, median of 5 x 8 passes\n", j["single_gbps"].get<double>());
        if (threads > 1) {
            add(s, "    peak (%lld threads)  %.2f GB/s, median of 5 x 8 passes\n", threads, j["peak_gbps"].get<double>());
            add(s, "    scaling            %.2fx over one thread\n", j["scaling"].get<double>());
        } else {
            add(s, "    peak               one logical processor\n");
        }
        add(s, "    pass wall time     %.3f ms single, %.3f ms peak\n\n", j["single_pass_ms"].get<double>(),
            j["peak_pass_ms"].get<double>());
    }
    add(s, "[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION\n");
    add(s, "    scalar checksum    %lld\n", j["scalar_checksum"].get<long long>());
    if (!avx2) {
        add(s, "    AVX2 checksum      not measured: AVX2 is not usable here\n");
        add(s, "    invariant          UNSUPPORTED\n");
        return s;
    }
    add(s, "    AVX2 single        %lld\n", j["single_checksum"].get<long long>());
    if (threads > 1) add(s, "    AVX2 peak          %lld\n", j["peak_checksum"].get<long long>());
    add(s, "    invariant          %s\n", j["invariant"].get<std::string>().c_str());
    if (j["invariant"] == "MATCH") add(s, "\nRESULT: PASS\n");
    return s;
}

// One real report through `korvanex-report parse`: its JSON renders back to
// the same text, and it has the expected outcome.
json parse_real_report(const ProcessResult& run, const std::string& name) {
    EXPECT_TRUE(run.started);
    const std::string file = write_file(scratch("real/" + name) / (name + ".txt"), run.out);
    const ProcessResult parsed = companion({"parse", "--format", "json", file});
    EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
    EXPECT_EQ(parsed.err, "");
    const json all = json::parse(parsed.out);
    EXPECT_EQ(all.size(), 1u);
    const json j = all.at(0);
    EXPECT_EQ(j["source"], file);
    EXPECT_EQ(render(j), run.out) << "some value differs from the figure printed in the report";
    return j;
}

TEST(ParseRealReports, NormalRun) {
    const json j = parse_real_report(korvanex_run({KORVANEX_EXE, "--normal"}), "normal");
    EXPECT_EQ(j["outcome"], host_avx2_usable() ? "pass" : "unsupported");
    EXPECT_EQ(j["buffer_bytes"], 39269171);
    EXPECT_EQ(j["scalar_checksum"], 1945);
}

TEST(ParseRealReports, OneProcessorHasNoPeakFigures) {
    if (!program_on_path("taskset")) GTEST_SKIP() << "taskset is not installed: affinity cannot be restricted";
    if (!host_avx2_usable()) GTEST_SKIP() << "this processor has no usable AVX2: no figures to check";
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
    if (!program_on_path(kEmulator)) GTEST_SKIP() << kEmulator << " is not installed: no emulated processor";
    if (korvanex::testing::built_with_address_sanitizer()) {
        GTEST_SKIP() << "AddressSanitizer's runtime does not run under " << kEmulator;
    }
    const json j = parse_real_report(korvanex_run({kEmulator, "-cpu", "Nehalem", KORVANEX_EXE, "--size-mb", "1"}),
                                     "nehalem");
    EXPECT_EQ(j["outcome"], "unsupported");
    EXPECT_EQ(j["invariant"], "UNSUPPORTED");
    EXPECT_EQ(j["scalar_checksum"], 2076);
    for (const char* key : {"single_gbps", "peak_gbps", "scaling", "single_checksum", "peak_checksum"}) {
        EXPECT_TRUE(j[key].is_null()) << key;
    }
}

TEST(ParseRealReports, FailedReservationIsIncomplete) {
    // A buffer far above the address-space limit; the arena still fits.
    const ProcessResult run = korvanex_run({KORVANEX_EXE, "--size-mb", "3000"}, 512 * kMiB);
    if (run.exit_code != 3) GTEST_SKIP() << "too little memory available for a buffer above the limit";
    const json j = parse_real_report(run, "no_buffer");
    EXPECT_EQ(j["outcome"], "incomplete");
    EXPECT_FALSE(j["arena_ns_per_block"].is_null());
    for (const char* key : {"threads", "buffer_bytes", "scalar_checksum", "invariant"}) {
        EXPECT_TRUE(j[key].is_null()) << key;
    }
}

TEST(ParseCommand, CsvOfSeveralFilesAndStandardInput) {
    const fs::path dir = scratch("csv");
    const std::string a = write_file(dir / "a.txt", testing::kPassReport);
    const std::string b = write_file(dir / "b.txt", testing::with_crlf(testing::mismatch_report()));
    const ProcessResult run = companion({"parse", "--format", "csv", a, b});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = korvanex::testing::split_lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0].rfind("source,version,mode,", 0), 0u);
    EXPECT_EQ(lines[1].substr(lines[1].rfind(',')), ",pass");
    EXPECT_EQ(lines[2].substr(lines[2].rfind(',')), ",mismatch");

    ProcessOptions piped;
    piped.argv = {"sh", "-c", std::string(KORVANEX_REPORT_EXE) + " parse < " + a};
    const json j = json::parse(run_process(piped).out);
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
    const std::vector<Case> cases = {
        {{"parse", good, empty},
         "korvanex-report: " + empty + ": line 1: expected \"KORVANEX\", found the end of the text\n"},
        {{"parse", "--format", "csv", cut, good},
         "korvanex-report: " + cut +
             ": line 9: expected a line that ends with a line feed, found the end of the text inside the line\n"},
        {{"compare", good, (dir / "missing.txt").string()},
         "korvanex-report: " + (dir / "missing.txt").string() + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = companion(c.args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(RunCommand, ThreeRunsOfTheSmallestBuffer) {
    const fs::path dir = scratch("run");
    const ProcessResult run = companion({"run", "-n", "3", "--quiet", "--save", dir.string(), "--", "--size-mb", "1"});
    const int expected_status = completed_status();
    EXPECT_EQ(run.exit_code, expected_status) << run.err;
    EXPECT_EQ(run.err, "") << "--quiet prints nothing";
    const std::vector<std::string> lines = korvanex::testing::split_lines(run.out);
    for (int i = 1; i <= 3; ++i) {
        const std::string report = read_file(dir / ("run-" + std::to_string(i) + ".txt"));
        EXPECT_NE(report.find("    scalar checksum    2076\n"), std::string::npos) << report;
        EXPECT_EQ(read_file(dir / ("run-" + std::to_string(i) + ".status")), std::to_string(expected_status) + "\n");
        EXPECT_TRUE(fs::exists(dir / ("run-" + std::to_string(i) + ".err")));
        ASSERT_GT(lines.size(), static_cast<std::size_t>(i));
        const std::string& line = lines[static_cast<std::size_t>(i)];
        EXPECT_EQ(line.rfind(std::to_string(i) + " ", 0), 0u) << line;
        EXPECT_NE(line.find(" 33554432 "), std::string::npos) << line;
    }
    EXPECT_FALSE(fs::exists(dir / "run-4.txt"));
    if (host_avx2_usable()) {
        for (const char* figure : {"single GB/s ", "arena ns/block "}) {
            bool found = false;
            for (const std::string& line : lines) {
                if (line.rfind(figure, 0) != 0 || line.find("run") != std::string::npos) continue;
                found = line.find(" 3 ") != std::string::npos && line.find('%') != std::string::npos;
            }
            EXPECT_TRUE(found) << figure << " lacks its three values and spread:\n" << run.out;
        }
    }
    EXPECT_NE(run.out.find("every run over the same buffer length gave the same checksums"), std::string::npos)
        << run.out;
}

TEST(RunCommand, WarnsAboutTheEnvironmentUnlessQuiet) {
    ProcessOptions options;
    options.argv = {KORVANEX_REPORT_EXE, "run", "-n", "1", "--", "--size-mb", "1"};
    options.set_env = {"OMP_WAIT_POLICY=active"};
    const ProcessResult run = run_process(options);
    EXPECT_NE(run.err.find("korvanex-report: warning: OMP_WAIT_POLICY=active is set"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("    remedy: unset OMP_WAIT_POLICY\n"), std::string::npos) << run.err;
}

TEST(RunCommand, MissingBenchmark) {
    const ProcessResult run = companion({"run", "-q", "--korvanex", "/nonexistent/korvanex"});
    EXPECT_EQ(run.exit_code, 125);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot start /nonexistent/korvanex"), std::string::npos) << run.err;
}

TEST(CompareCommand, SideBySideAndAChartThatRenders) {
    const fs::path dir = scratch("compare");
    std::string other = testing::kPassReport;
    other.replace(other.find("41.37"), 5, "52.60");
    const std::string a = write_file(dir / "a&b.txt", testing::kPassReport);
    const std::string b = write_file(dir / "other.txt", testing::first_lines(other, 21));
    const fs::path svg = dir / "chart.svg";
    const ProcessResult run = companion({"compare", a, b, "--svg", svg.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = korvanex::testing::split_lines(run.out);
    ASSERT_EQ(lines.size(), 10u) << run.out;
    const std::size_t at = lines[0].find(b);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"CPU", "GenuineIntel 6/158/10"}, {"threads", "8"}, {"peak GB/s", "41.37"}, {"outcome", "pass"}};
    for (const auto& [label, first] : rows) {
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const std::string& l) { return l.rfind(label + " ", 0) == 0; });
        ASSERT_NE(line, lines.end()) << label;
        EXPECT_NE(line->find(first), std::string::npos) << *line;
    }
    EXPECT_EQ(lines[8].substr(at), "incomplete");

    const std::string chart = read_file(svg);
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
    EXPECT_GT(fs::file_size(png), 1000u);
}

// A fleet of plain reports: five like hosts, one slow, one with a checksum
// mismatch, one that is not a report, and one expected that has no result.
std::vector<std::string> crafted_fleet(const fs::path& dir) {
    std::vector<std::string> files;
    const char* singles[] = {"14.02", "14.05", "13.98", "14.10", "13.95"};
    for (int i = 0; i < 5; ++i) {
        std::string text = testing::kPassReport;
        text.replace(text.find("14.02"), 5, singles[i]);
        files.push_back(write_file(dir / ("h" + std::to_string(i + 1) + ".txt"), text));
    }
    std::string slow = testing::kPassReport;
    slow.replace(slow.find("41.37"), 5, "20.00");
    files.push_back(write_file(dir / "h6.txt", slow));
    files.push_back(write_file(dir / "h7.txt", testing::mismatch_report()));
    files.push_back(write_file(dir / "h8.txt", "hello\n"));
    return files;
}

TEST(FleetCommand, CraftedFleetVerdictsExportsAndStatus) {
    const fs::path dir = scratch("fleet-crafted");
    std::vector<std::string> args = {"fleet", "--expect", "h[1-9]", "--export-json", (dir / "fleet.json").string(),
                                     "--export-csv", (dir / "fleet.csv").string(), "--export-markdown",
                                     (dir / "fleet.md").string(), "--svg", (dir / "fleet.svg").string()};
    const std::vector<std::string> files = crafted_fleet(dir);
    args.insert(args.end(), files.begin(), files.end());
    const ProcessResult run = companion(args);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = korvanex::testing::split_lines(run.out);
    ASSERT_GT(lines.size(), 5u) << run.out;
    const std::vector<std::string> worst_first = {"h7 ", "h8 ", "h9 ", "h6 "};
    for (std::size_t i = 0; i < worst_first.size(); ++i) EXPECT_EQ(lines[i + 1].rfind(worst_first[i], 0), 0u) << run.out;
    EXPECT_NE(run.out.find("fleet: 9 hosts: 5 ok, 1 slow, 1 mismatch, 1 failed, 1 missing"), std::string::npos);

    const json j = json::parse(read_file(dir / "fleet.json"));
    EXPECT_EQ(j["schema"], 1);
    EXPECT_TRUE(j["version"].is_string());
    const std::vector<std::pair<std::string, std::string>> verdicts = {
        {"h7", "mismatch"}, {"h8", "failed"}, {"h9", "missing"}, {"h6", "slow"}, {"h1", "ok"}};
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        EXPECT_EQ(j["hosts"][i]["host"], verdicts[i].first);
        EXPECT_EQ(j["hosts"][i]["verdict"], verdicts[i].second);
    }
    EXPECT_NE(j["hosts"][1]["reason"].get<std::string>().find("h8.txt"), std::string::npos) << j["hosts"][1];
    EXPECT_EQ(j["groups"][0]["peak_gbps"]["median"], 41.37);
    EXPECT_EQ(read_file(dir / "fleet.csv").rfind("host,group,verdict,reason,", 0), 0u);
    EXPECT_NE(read_file(dir / "fleet.md").find("| h6 | slow | g1 |"), std::string::npos);
    if (program_on_path("xmllint")) {
        ProcessOptions lint;
        lint.argv = {"xmllint", "--noout", (dir / "fleet.svg").string()};
        EXPECT_EQ(run_process(lint).exit_code, 0);
    }

    const ProcessResult healthy = companion({"fleet", files[0], files[1], files[2], "--expect", "h[1-3]"});
    EXPECT_EQ(healthy.exit_code, 0) << healthy.out << healthy.err;
}

TEST(FleetCommand, BadCommandLinesWriteErrorsAndEmptyFleets) {
    const fs::path dir = scratch("fleet-errors");
    const std::string report = write_file(dir / "h1.txt", testing::kPassReport);
    fs::create_directories(dir / "empty");
    write_file(dir / "hosts", "h1 h[2\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"fleet", report, "--expect", "h[1-"}, 64, "--expect: "},
        {{"fleet", report, "--expect-file", (dir / "hosts").string()}, 64, "hosts: "},
        {{"fleet", report, "--max-drop", "200"}, 64, "--max-drop"},
        {{"fleet"}, 64, "INPUT"},
        {{"fleet", report, "--export-json", (dir / "no" / "fleet.json").string()}, 2, "no/fleet.json: "},
        {{"fleet", (dir / "empty").string()}, 2, "no run export"},
    };
    for (const Case& c : cases) {
        const ProcessResult run = companion(c.args);
        EXPECT_EQ(run.exit_code, c.status) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "no"));
}

// Runs of the smallest buffer, recorded as a host named `host`.
ProcessResult recorded_run(const std::vector<std::string>& outputs) {
    std::vector<std::string> args = {"run", "-q", "-n", "1"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    args.insert(args.end(), {"--", "--size-mb", "1"});
    return companion(args);
}

TEST(FleetCommand, FolderOfRealExportsAndSaveFolders) {
    const fs::path dir = scratch("fleet-real");
    for (const char* host : {"r1", "r2"}) {
        const ProcessResult run =
            recorded_run({"--host", host, "--export-json", (dir / (std::string(host) + ".json")).string()});
        ASSERT_EQ(run.exit_code, completed_status()) << run.err;
    }
    ASSERT_EQ(recorded_run({"--save", (dir / "r3").string()}).exit_code, completed_status());
    const std::string out = (dir / "fleet.json").string();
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
            EXPECT_TRUE(host_avx2_usable() ? measured : verdict == "failed") << h.dump();
        }
        std::sort(hosts.begin(), hosts.end());
        EXPECT_EQ(hosts, (std::vector<std::string>{"r1", "r2", "r3"}));
    }
}

// The samples of a metrics text: "name{labels}" -> value.
std::map<std::string, double> samples(const std::string& text) {
    std::map<std::string, double> values;
    for (const std::string& line : korvanex::testing::split_lines(text)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.rfind(' ');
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
    if (!report["peak_gbps"].is_null()) {
        EXPECT_DOUBLE_EQ(values.at("korvanex_peak_bytes_per_second"), report["peak_gbps"].get<double>() * 1e9);
    }
    EXPECT_NEAR(values.at("korvanex_last_run_timestamp_seconds"), static_cast<double>(std::time(nullptr)), 300.0);
    EXPECT_NE(text.find("korvanex_info{version=\"" + report["version"].get<std::string>() + "\",vendor=\"" +
                        report["vendor"].get<std::string>() + "\""),
              std::string::npos)
        << text;

    // The same figures from the saved report.
    const ProcessResult again = companion({"parse", "--format", "prometheus", (dir / "runs" / "run-1.txt").string()});
    ASSERT_EQ(again.exit_code, 0) << again.err;
    const std::map<std::string, double> from_parse = samples(again.out);
    EXPECT_EQ(from_parse.at("korvanex_single_thread_bytes_per_second"),
              values.at("korvanex_single_thread_bytes_per_second"));
    EXPECT_EQ(from_parse.count("korvanex_last_run_timestamp_seconds"), 0u) << "a plain report has no time";

    if (!program_on_path("promtool")) GTEST_SKIP() << "promtool (Debian package prometheus) is not installed";
    for (const std::string& input : {metrics.string(), write_file(dir / "parsed.prom", again.out)}) {
        ProcessOptions check;
        check.argv = {"sh", "-c", "promtool check metrics < \"$0\"", input};
        const ProcessResult checked = run_process(check);
        EXPECT_EQ(checked.exit_code, 0) << input << ": " << checked.out << checked.err;
    }
}

}  // namespace
}  // namespace korvanex::report
