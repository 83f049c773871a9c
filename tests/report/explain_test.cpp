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
    return write_file(
        dir / "smbios.bin",
        testing::dump_64(testing::table_of({dimm("DIMM_A1", 8192, 3200, 2133), dimm("DIMM_B1", 8192, 3200, 2133)})));
}

TEST(ExplainCommand, ReportReadWithThisMachineAndACraftedTable) {
    const fs::path dir = scratch("explain_report");
    const std::string report = write_file(dir / "pass.txt", kPassReport);
    const std::string table = profile_off_table(dir);
    const ProcessResult text = companion({"explain", "--smbios", table, report});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.err, "");
    for (const std::string& line :
         {"reading of " + report + "\n", std::string("  (it carries no machine section: read with this machine's)\n"),
          std::string("  modules    2 in 2 slots, from " + table + "\n"),
          std::string("    DIMM_A1 (BANK 0), 8 GiB, DDR4, 2133 MT/s (rated 3200), 64-bit, rank 1, Kvx Memory "
                      "KVX-TEST-1\n"),
          std::string("  bandwidth  2 channels x 2133 MT/s x 64 bits = 34.1 GB/s theoretical; the peak of 41.37 GB/s "
                      "is 121 % of it\n"),
          std::string("  profile    DIMM_A1, DIMM_B1 run at 2133 MT/s, rated 3200 MT/s: enable the XMP/EXPO profile "
                      "in the firmware setup\n")}) {
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\nin:\n" << text.out;
    }

    const ProcessResult as_json = companion({"explain", "--format", "json", "--smbios", table, report});
    ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
    const json j = json::parse(as_json.out);
    EXPECT_EQ(j["source"], report);
    EXPECT_EQ(j["machine_from"], "this machine");
    EXPECT_EQ(j["figures"]["peak_gbps"], 41.37);
    EXPECT_EQ(j["theoretical_bandwidth"]["channels"], 2);
    EXPECT_EQ(j["theoretical_bandwidth"]["mts"], 2133);
    std::vector<std::string> kinds;
    for (const json& f : j["findings"]) kinds.push_back(f["finding"]);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "profile"), kinds.end());
    EXPECT_EQ(j["machine"]["modules"].size(), 2u);
}

// Firmware strings are text from outside like any name: a part number with an
// escape sequence, a bell, a line feed and a byte that is not UTF-8 reaches
// neither the terminal raw nor breaks the JSON.
TEST(ExplainCommand, HostileFirmwareStrings) {
    const fs::path dir = scratch("explain_hostile");
    const std::string report = write_file(dir / "pass.txt", kPassReport);
    testing::Dimm hostile = dimm("DIMM_A1\x1b[2J", 8192, 3200, 3200);
    hostile.part = "\x1b]0;title\x07\n\xff<tag>&amp;\"";
    const std::string table = write_file(dir / "smbios.bin", testing::dump_64(testing::table_of({hostile})));

    const ProcessResult text = companion({"explain", "--smbios", table, report});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    for (const char c : text.out) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE(byte < 0x20 && c != '\n') << "raw control byte " << int{byte} << " in:\n" << text.out;
    }
    EXPECT_NE(text.out.find("\\x1b]0;title"), std::string::npos) << text.out;

    const ProcessResult as_json = companion({"explain", "--format", "json", "--smbios", table, report});
    ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
    const json j = json::parse(as_json.out);  // throws on text that is not UTF-8
    EXPECT_EQ(j["machine"]["modules"][0]["part_number"], "\x1b]0;title\x07\n\xEF\xBF\xBD<tag>&amp;\"");
}

// This machine alone: its real caches, and its modules or why they are
// unknown.
TEST(ExplainCommand, ThisMachine) {
    const ProcessResult run = companion({"explain"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<std::string> lines = split_lines(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "reading of this machine");
    if (fs::exists("/sys/devices/system/cpu/cpu0/cache/index0")) {
        EXPECT_EQ(lines[1].rfind("  caches     L1", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find("; last level "), std::string::npos) << lines[1];
    }
    EXPECT_EQ(lines[2].rfind("  NUMA       ", 0), 0u) << lines[2];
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
    const std::string truncated = write_file(dir / "truncated.bin", good.substr(0, 40));
    const std::string device = testing::memory_device(0x1100, 0x1000, dimm("DIMM_A1", 8192, 3200, 3200));
    const std::string looping = write_file(dir / "looping.bin", device + device);
    const std::string benchmark = fake_benchmark(dir, "echo ran > " + (dir / "ran").string());
    for (const auto& [file, reason] :
         {std::pair{truncated, "runs past the end of the table"}, std::pair{looping, "the structure chain loops"}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"explain", "--smbios", file},
              std::vector<std::string>{"run", "-n", "1", "--korvanex", benchmark, "--smbios", file}}) {
            const ProcessResult run = companion(args);
            EXPECT_EQ(run.exit_code, 2) << args[0];
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind("korvanex-report: " + file + ": not a well-formed SMBIOS table: ", 0), 0u)
                << run.err;
            EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
            EXPECT_EQ(split_lines(run.err).size(), 1u) << run.err;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "ran"));
    EXPECT_EQ(companion({"explain", "--smbios", (dir / "none.bin").string()}).exit_code, 2);
    EXPECT_EQ(companion({"explain", (dir / "none.txt").string()}).exit_code, 2);
    EXPECT_EQ(companion({"explain", "--format", "xml"}).exit_code, 64);
}

// run prints the reading under its summary (not with --quiet) and keeps
// the machine in its record, which explain then reads anywhere.
TEST(ExplainCommand, RunPrintsTheReadingAndItsRecordCarriesTheMachine) {
    const fs::path dir = scratch("explain_run");
    const std::string report = write_file(dir / "pass.txt", kPassReport);
    const std::string benchmark = fake_benchmark(dir, "cat " + report);
    const std::string table = profile_off_table(dir);
    const std::string record = (dir / "record.json").string();
    const ProcessResult run =
        companion({"run", "-n", "2", "--korvanex", benchmark, "--smbios", table, "--export-json", record});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::size_t reading = run.out.find("\nreading of these runs\n");
    ASSERT_NE(reading, std::string::npos) << run.out;
    EXPECT_LT(run.out.find("gave the same checksums"), reading);
    EXPECT_NE(run.out.find("  profile    DIMM_A1, DIMM_B1 run at 2133 MT/s", reading), std::string::npos);

    const ProcessResult quiet = companion({"run", "-q", "-n", "1", "--korvanex", benchmark, "--smbios", table});
    EXPECT_EQ(quiet.exit_code, 0);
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
                                 "of 41.37 GB/s is 121 % of it"),
              std::string::npos)
        << explained.out;
    EXPECT_NE(explained.out.find("  scaling    the peak is 2.95x the single figure with 8 threads (37 % of 8x)"),
              std::string::npos)
        << explained.out;
}

}  // namespace
}  // namespace korvanex::report
