// korvanex-report explain, and the reading under run's summary: on crafted
// SMBIOS tables, on this machine, and on records made elsewhere.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "companion_files.h"
#include "run_process.h"
#include "sample_reports.h"
#include "smbios_tables.h"

namespace korvanex::report {
namespace {

namespace fs = std::filesystem;
using korvanex::testing::ProcessResult;
using korvanex::testing::split_lines;
using nlohmann::json;
using testing::companion;
using testing::dimm;
using testing::fake_benchmark;
using testing::kPassReport;
using testing::scratch;
using testing::write_file;

// DDR4 2 x 8 GiB on A1 and B1, rated 3200 MT/s, running at 2133.
std::string profile_off_table(const fs::path& dir) {
    // Both modules are configured at 2133 MT/s but rated 3200, which is what the profile finding
    // looks for.
    return write_file(
        dir / "smbios.bin",
        testing::dump_64(testing::table_of({dimm("DIMM_A1", 8192, 3200, 2133), dimm("DIMM_B1", 8192, 3200, 2133)})));
}

TEST(ExplainCommand, ReportReadWithThisMachineAndACraftedTable) {
    const fs::path dir = scratch("explain_report");
    const std::string report = write_file(dir / "pass.txt", kPassReport);
    const std::string table = profile_off_table(dir);
    // The result carries the exit status and the text of stdout and stderr.
    const ProcessResult text = companion({"explain", "--smbios", table, report});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // Without a machine section in the report, the reading falls back on this machine's data while
    // modules come from the crafted table.
    for (const std::string& line :
         {"reading of " + report + "\n", std::string("  (it carries no machine section: read with this machine's)\n"),
          std::string("  modules    2 in 2 slots, from " + table + "\n"),
          std::string("    DIMM_A1 (BANK 0), 8 GiB, DDR4 DIMM, 2133 MT/s (rated 3200), 64-bit, rank 1, Kvx Memory "
                      "KVX-TEST-1\n"),
          // Above the theoretical figure: never a share over 100 %.
          std::string("  bandwidth  2 channels x 2133 MT/s x 64 bits = 34.1 GB/s theoretical; the peak of 41.37 GB/s "
                      "is above the theoretical 34.1 GB/s, so that theoretical figure cannot be right: "),
          std::string("  profile    DIMM_A1, DIMM_B1 run at 2133 MT/s, rated 3200 MT/s: enable the XMP/EXPO profile "
                      "in the firmware setup\n")}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin:\n" << text.out;
    }

    const ProcessResult as_json = companion({"explain", "--format", "json", "--smbios", table, report});
    ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
    // The JSON must carry the same reading as the text, with machine_from saying whose machine was
    // used.
    const json j = json::parse(as_json.out);
    EXPECT_EQ(j["source"], report);
    EXPECT_EQ(j["machine_from"], "this machine");
    EXPECT_EQ(j["figures"]["peak_gbps"], 41.37);
    EXPECT_EQ(j["theoretical_bandwidth"]["channels"], 2);
    EXPECT_EQ(j["theoretical_bandwidth"]["mts"], 2133);
    EXPECT_EQ(j["schema"], 1);
    std::vector<std::string> kinds;
    for (const json& f : j["findings"]) {
        kinds.push_back(f["kind"]);
        EXPECT_TRUE(f["verdict"].is_string()) << f;
        EXPECT_TRUE(f["text"].is_string()) << f;
        if (f["kind"] == "bandwidth") {
            EXPECT_EQ(f["verdict"], "above_theoretical");
            // A peak above the theoretical figure has no percentage, so the field is null rather
            // than a number over 100.
            EXPECT_TRUE(f["percent"].is_null());
        }
    }
    // The trust finding always comes first, ahead of the machine findings.
    EXPECT_EQ(kinds.front(), "trust");
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "profile"), kinds.end());
    EXPECT_EQ(j["machine"]["modules"].size(), 2u);
    // 41.37 / 34.1 is about 121 %, the share that must not appear.
    EXPECT_TRUE(text.out.find("121 %") == std::string::npos) << text.out;
}

// The JSON is a contract: every key it writes, and every kind and verdict
// of a finding, is in docs/explain.md.
TEST(ExplainCommand, JsonKeysKindsAndVerdictsAreDocumented) {
    const fs::path dir = scratch("explain_documented");
    const std::string docs = testing::read_file(std::string(KORVANEX_DOCS) + "/explain.md");
    const std::string report = write_file(dir / "pass.txt", kPassReport);
    const std::string table = profile_off_table(dir);
    // One run with a report and a table, one with neither, so that both shapes of the JSON are
    // checked against the docs.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"explain", "--format", "json", "--smbios", table, report},
          std::vector<std::string>{"explain", "--format", "json"}}) {
        const ProcessResult run = companion(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const json j = json::parse(run.out);
        for (const auto& [key, value] : j.items()) {
            EXPECT_NE(docs.find("`" + key + "`"), std::string::npos) << key;
        }
        // Nested objects are checked only when this run wrote them.
        for (const std::string object : {"figures", "theoretical_bandwidth"}) {
            if (!j[object].is_object()) continue;
            for (const auto& [key, value] : j[object].items()) {
                EXPECT_NE(docs.find("`" + key + "`"), std::string::npos) << object << "." << key;
            }
        }
        for (const json& f : j["findings"]) {
            for (const auto& [key, value] : f.items()) EXPECT_NE(docs.find("`" + key + "`"), std::string::npos) << key;
            const std::string pair = "| `" + f["kind"].get<std::string>() + "` |";
            // The kind's row is searched after the kinds table header, so a mention of the kind
            // elsewhere in the docs does not count.
            const std::size_t row = docs.find(pair, docs.find("| kind | verdicts |"));
            ASSERT_NE(row, std::string::npos) << pair;
            const std::string line = docs.substr(row, docs.find('\n', row) - row);
            // The verdict must appear on the kind's own row, not just anywhere in the docs.
            EXPECT_NE(line.find("`" + f["verdict"].get<std::string>() + "`"), std::string::npos)
                << f["verdict"] << " not in " << line;
        }
    }
}

// Firmware strings are text from outside like any name: a part number with an
// escape sequence, a bell, a line feed and a byte that is not UTF-8 reaches
// neither the terminal raw nor breaks the JSON.
TEST(ExplainCommand, HostileFirmwareStrings) {
    const fs::path dir = scratch("explain_hostile");
    const std::string report = write_file(dir / "pass.txt", kPassReport);
    // The locator itself carries a clear-screen escape.
    testing::Dimm hostile = dimm("DIMM_A1\x1b[2J", 8192, 3200, 3200);
    // An OSC title escape, BEL, a line feed, the non-UTF-8 byte 0xff and markup characters, all in
    // one part number.
    hostile.part = "\x1b]0;title\x07\n\xff<tag>&amp;\"";
    const std::string table = write_file(dir / "smbios.bin", testing::dump_64(testing::table_of({hostile})));

    const ProcessResult text = companion({"explain", "--smbios", table, report});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const char c : text.out) {
        const auto byte = static_cast<unsigned char>(c);
        // Only newline may appear below 0x20; any other control byte reaching the text output raw
        // fails.
        EXPECT_FALSE(byte < 0x20 && c != '\n') << "raw control byte " << int{byte} << " in:\n" << text.out;
    }
    // In text, the escape byte is shown as the four characters \x1b.
    EXPECT_NE(text.out.find("\\x1b]0;title"), std::string::npos) << text.out;

    const ProcessResult as_json = companion({"explain", "--format", "json", "--smbios", table, report});
    ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
    const json j = json::parse(as_json.out);  // throws on text that is not UTF-8
    // JSON keeps the control characters, escaped by the JSON writer, but 0xff becomes U+FFFD,
    // encoded as EF BF BD.
    EXPECT_EQ(j["machine"]["modules"][0]["part_number"], "\x1b]0;title\x07\n\xEF\xBF\xBD<tag>&amp;\"");
}

// This machine alone: its real caches, and its modules or why they are
// unknown.
TEST(ExplainCommand, ThisMachine) {
    // This runs on the real host, so each line is checked only for what every host must show.
    const ProcessResult run = companion({"explain"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "reading of this machine");
    // The caches line is checked only where sysfs exposes CPU cache data.
    if (fs::exists("/sys/devices/system/cpu/cpu0/cache/index0")) {
        // rfind(prefix, 0) == 0 tests that a line starts with the prefix.
        EXPECT_EQ(lines[1].rfind("  caches     L1", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find("; last level "), std::string::npos) << lines[1];
    }
    EXPECT_EQ(lines[2].rfind("  NUMA       ", 0), 0u) << lines[2];
    // Whether the DMI table is readable decides whether modules are listed or explained as
    // unknown.
    const bool table = ::access("/sys/firmware/dmi/tables/DMI", R_OK) == 0;
    const std::string modules = table ? "  modules    " : "  modules    unknown: ";
    EXPECT_EQ(lines[3].rfind(modules, 0), 0u) << lines[3];
    if (!table) {
        EXPECT_TRUE(lines[3].find("not root") != std::string::npos ||
                    lines[3].find("no SMBIOS table") != std::string::npos)
            << lines[3];
    }
}

// A malformed table is an input problem: status 2, one line, before any
// run starts.
TEST(ExplainCommand, MalformedTablesAreStatus2) {
    const fs::path dir = scratch("explain_malformed");
    const std::string good = testing::table_of({dimm("DIMM_A1", 8192, 3200, 3200)});
    // The first 40 bytes of a valid table cut the type 17 structure short.
    const std::string truncated = write_file(dir / "truncated.bin", good.substr(0, 40));
    const std::string zeros = write_file(dir / "zeros.bin", std::string(512, '\0'));
    const std::string benchmark = fake_benchmark(dir, "echo ran > " + (dir / "ran").string());
    for (const auto& [file, reason] :
         {std::pair{truncated, "not a well-formed SMBIOS table: structure at offset 17 (type 17) is 92 bytes long and "
                               "runs past the end of the table"},
          std::pair{zeros, "not an SMBIOS table: its 512 bytes are all zero"},
          std::pair{std::string("/dev/zero"), "not an SMBIOS table: larger than 1048576 bytes"}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"explain", "--smbios", file},
              std::vector<std::string>{"run", "-n", "1", "--korvanex", benchmark, "--smbios", file}}) {
            const ProcessResult run = companion(args);
            EXPECT_EQ(run.exit_code, 2) << args[0];
            EXPECT_EQ(run.out, "");
            // The error starts with the program name and the file, and stays on one line.
            EXPECT_EQ(run.err.rfind("korvanex-report: " + file + ": " + reason, 0), 0u) << run.err;
            EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "ran"));
    EXPECT_EQ(companion({"explain", "--smbios", (dir / "none.bin").string()}).exit_code, 2);
    EXPECT_EQ(companion({"explain", (dir / "none.txt").string()}).exit_code, 2);
    // An unknown format is a usage error, 64, not an input problem.
    EXPECT_EQ(companion({"explain", "--format", "xml"}).exit_code, 64);
}

// run prints the reading under its summary (not with --quiet) and keeps
// the machine in its record, which explain then reads anywhere.
TEST(ExplainCommand, RunPrintsTheReadingAndItsRecordCarriesTheMachine) {
    const fs::path dir = scratch("explain_run");
    const std::string report = write_file(dir / "pass.txt", kPassReport);
    // Each run prints the same report, so the runs agree and the summary reports the same
    // checksums.
    const std::string benchmark = fake_benchmark(dir, "cat " + report);
    const std::string table = profile_off_table(dir);
    const std::string record = (dir / "record.json").string();
    const ProcessResult run =
        companion({"run", "-n", "2", "--korvanex", benchmark, "--smbios", table, "--export-json", record});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::size_t reading = run.out.find("\nreading of these runs\n");
    ASSERT_NE(reading, std::string::npos) << run.out;
    // The reading comes after the summary, never before it.
    EXPECT_LT(run.out.find("gave the same checksums"), reading);
    EXPECT_NE(run.out.find("  profile    DIMM_A1, DIMM_B1 run at 2133 MT/s", reading), std::string::npos);

    const ProcessResult quiet = companion({"run", "-q", "-n", "1", "--korvanex", benchmark, "--smbios", table});
    EXPECT_EQ(quiet.exit_code, 0);
    // --quiet keeps the summary but drops the reading.
    EXPECT_EQ(quiet.out.find("reading of"), std::string::npos) << quiet.out;

    const json j = json::parse(testing::read_file(record));
    EXPECT_EQ(j["schema"], 1);
    EXPECT_EQ(j["machine"]["smbios_source"], table);
    EXPECT_EQ(j["machine"]["modules"][1]["locator"], "DIMM_B1");
    // Explained without the table: the record's own machine.
    const ProcessResult explained = companion({"explain", record});
    EXPECT_EQ(explained.exit_code, 0) << explained.err;
    EXPECT_EQ(explained.out.find("carries no machine section"), std::string::npos) << explained.out;
    EXPECT_NE(explained.out.find("  bandwidth  2 channels x 2133 MT/s x 64 bits = 34.1 GB/s theoretical; the peak "
                                 "of 41.37 GB/s is above the theoretical 34.1 GB/s"),
              std::string::npos)
        << explained.out;
    // 41.37 / 14.02 is about 2.95x; 2.95 / 8 is about 37 % of perfect scaling with 8 threads.
    EXPECT_NE(explained.out.find("  scaling    the peak is 2.95x the single figure with 8 threads (37 % of 8x)"),
              std::string::npos)
        << explained.out;
}

// --measure with a stand-in whose single-thread figure is set per size: 26.50
// GB/s at 32 MiB, 10.60 at 4096, 10.50 at any other.
std::string sized_benchmark(const fs::path& dir, const std::string& report, const std::string& log) {
    // Each call appends its arguments to the log, then picks a figure from $3, the value after
    // --size-mb, and swaps it for the report's single-thread 14.02 GB/s.
    return fake_benchmark(dir, "echo \"$@\" >> " + log +
                                   "\ncase \"$3\" in 32) s=26.50;; 4096) s=10.60;; *) s=10.50;; esac\n"
                                   "sed \"s|14.02 GB/s|$s GB/s|\" " +
                                   report);
}

TEST(ExplainCommand, MeasureReadsTheReportsSizeAgainstTwoOthers) {
    const fs::path dir = scratch("explain_measure");
    const std::string report = write_file(dir / "pass.txt", kPassReport);
    const std::string log = (dir / "arguments").string();
    const std::string benchmark = sized_benchmark(dir, report, log);
    const ProcessResult text = companion({"explain", "--measure", "--korvanex", benchmark, report});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    // 26.50 / 10.50 is about 2.52x: the report's 256 MiB runs at memory speed like 4096 MiB, not
    // at the 32 MiB cache speed.
    EXPECT_NE(text.out.find("\n  measure    256 MiB reads at 10.50 GB/s, like 4096 MiB (10.60 GB/s), and 2.52x "
                            "slower than 32 MiB (26.50 GB/s): memory; each size's runs agree within 10 %\n"),
              std::string::npos)
        << text.out;
    std::string expected;
    // Three sizes, each run three times by default, in this order.
    for (const char* size : {"32", "256", "4096"}) {
        for (int run = 0; run < 3; ++run) expected += std::string("--normal --size-mb ") + size + "\n";
    }
    EXPECT_EQ(testing::read_file(log), expected);
    // One progress line on stderr for each of the nine runs.
    EXPECT_EQ(split_lines(text.err).size(), 9u) << text.err;
    EXPECT_EQ(split_lines(text.err).front(), "korvanex-report: measuring 32 MiB, run 1 of 3");

    const ProcessResult as_json =
        companion({"explain", "--format", "json", "--measure", "--measure-runs", "1", "--korvanex", benchmark, report});
    ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
    const json j = json::parse(as_json.out);
    EXPECT_EQ(j["measure"]["runs"], 1);
    // Index 1 is the middle size, the report's own 256 MiB, between the two it is compared with.
    EXPECT_EQ(j["measure"]["sizes"][1]["role"], "report");
    EXPECT_EQ(j["measure"]["sizes"][1]["size_mb"], 256);
    EXPECT_EQ(j["measure"]["sizes"][1]["median_gbps"], 10.5);
    bool found = false;
    for (const json& f : j["findings"]) {
        if (f["kind"] != "measure") continue;
        found = true;
        EXPECT_EQ(f["verdict"], "memory");
        EXPECT_EQ(f["figure"], "single");
    }
    EXPECT_TRUE(found) << as_json.out;

    // The benchmark cannot be started: 125, nothing measured. Options of
    // --measure without it are a usage error.
    const ProcessResult missing = companion({"explain", "--measure", "--korvanex", "/nonexistent/korvanex", report});
    EXPECT_EQ(missing.exit_code, 125);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("cannot start /nonexistent/korvanex"), std::string::npos) << missing.err;
    // A benchmark that never gives a figure: the reading, and status 1.
    const std::string failing = (dir / "failing").string();
    write_file(failing, "#!/bin/sh\necho 'korvanex: cannot reserve the buffer' >&2\nexit 3\n");
    // The script must be executable for the companion to start it.
    fs::permissions(failing, fs::perms::owner_all);
    const ProcessResult nothing =
        companion({"explain", "--measure", "--measure-runs", "1", "--korvanex", failing, report});
    // A benchmark that starts but gives no figure still yields the reading, with status 1.
    EXPECT_EQ(nothing.exit_code, 1) << nothing.err;
    EXPECT_NE(nothing.out.find("  measure    32 MiB gave no single-thread figure in 1 run: the measurement cannot "
                               "tell where the figures come from"),
              std::string::npos)
        << nothing.out;
    // Measure options without --measure are a usage error, 64.
    EXPECT_EQ(companion({"explain", "--measure-runs", "2", report}).exit_code, 64);
    EXPECT_EQ(companion({"explain", "--measure", "--measure-largest", "16", report}).exit_code, 64);
}

// An interrupt or a termination request stops the benchmark and ends with
// the signal's status.
TEST(ExplainCommand, MeasureStopsOnASignal) {
    const fs::path dir = scratch("explain_measure_signal");
    const fs::path pid_file = dir / "benchmark.pid";
    const std::string benchmark = fake_benchmark(dir, "echo $$ > " + pid_file.string() + "; exec sleep 60");
    // 130 and 143 are 128 plus the signal numbers of SIGINT (2) and SIGTERM (15).
    for (const auto& [name, status] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
        // A pid file left by the previous signal would end the wait loop before the new benchmark
        // started.
        fs::remove(pid_file);
        korvanex::testing::ProcessOptions options;
        // The shell waits until the benchmark has written its pid, signals the companion, prints
        // its status, and then uses kill -0 to test whether the benchmark still runs; any extra
        // output line fails the check.
        options.argv = {"sh", "-c",
                        std::string(KORVANEX_REPORT_EXE) + " explain --measure --korvanex " + benchmark +
                            " > /dev/null & companion=$!; while [ ! -s " + pid_file.string() +
                            " ]; do sleep 0.05; done; kill -" + name + " $companion; wait $companion; echo status $?; "
                            "kill -0 $(cat " + pid_file.string() + ") 2>/dev/null && echo benchmark alive"};
        options.timeout_seconds = 60;
        const ProcessResult run = korvanex::testing::run_process(options);
        EXPECT_EQ(run.out, "status " + std::to_string(status) + "\n") << name;
        EXPECT_NE(run.err.find("stopped by signal"), std::string::npos) << run.err;
    }
}

// The real benchmark, at the two smallest sizes, once each.
TEST(ExplainCommand, MeasureWithTheRealBenchmark) {
    const ProcessResult run = companion(
        {"explain", "--measure", "--measure-runs", "1", "--measure-largest", "64", "--korvanex", KORVANEX_EXE});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::size_t line = run.out.find("\n  measure    32 MiB reads at ");
    ASSERT_NE(line, std::string::npos) << run.out;
    const std::string finding = run.out.substr(line, run.out.find('\n', line + 1) - line);
    // Real hardware may put 64 MiB either beside or below 32 MiB, so both wordings are accepted.
    EXPECT_TRUE(finding.find(" than 64 MiB (") != std::string::npos || finding.find(", like 64 MiB (") != std::string::npos)
        << finding;
}

}  // namespace
}  // namespace korvanex::report
