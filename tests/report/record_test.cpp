/*
 * Checks the run record and the loading of runs. record_to_json writes a run set as schema-1 JSON,
 * with its context, runs, warnings, soak result and statistics. record_from_json reads that JSON
 * back, refusing any field that is missing, of the wrong type, out of range or not a physical
 * figure, with a reason naming the field. load_runs accepts a save folder of run-N files, a plain
 * report or such a JSON record, and yields the same RunSet in each case. read_run reads one run's
 * report and status file, status_file_text gives that status file's text, and every problem
 * carries the path as given.
 */
#include "model/record.h"
#include "model/run_outcome.h"
#include "parse/load.h"
#include "analysis/runs.h"
#include "export/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_reports.h"
#include "temporary_folder.h"
#include "parse/report_parser.h"
#include "model/save_folder.h"
#include "model/version.h"

namespace korvanex::report {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using korvanex::testing::TemporaryFolder;

// Writes the text in binary, so line feeds are not translated.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Four runs: two copies of the passing report, a crash with status 139 and no report, and a run
// killed with 137 after timing out at 10m. The set also carries a warning, a soak record and the
// interrupted mark.
RunSet sample_set() {
    RunSet set;
    set.context.version = companion_version();
    set.context.host = "node7";
    set.context.arguments = {"--size-mb", "1"};
    set.context.logical_processors = 8;
    set.context.turbo = false;
    set.warnings = {{"a problem", "a remedy"}};
    RunRecord good;
    good.parsed = true;
    good.report = parse_report(testing::kPassReport).report;
    good.duration_seconds = 1.5;
    good.stderr_lines = {"note"};
    RunRecord bad;
    bad.status = 139;
    bad.error = "line 1: expected \"KORVANEX\", found the end of the text";
    RunRecord hung;
    hung.status = 137;
    hung.timed_out_after = "10m";
    hung.error = "line 1: expected \"KORVANEX\", found the end of the text";
    set.runs = {good, bad, good, hung};
    set.interrupted = true;
    set.soak = SoakRecord{3600, 12.5, true, "interrupted"};
    return set;
}

TEST(RunRecordJson, ReadsBackWhatItWrites) {
    const RunSet set = sample_set();
    // Dumping and parsing again checks the JSON as a reader of the text would see it, not the
    // in-memory object.
    const json written = json::parse(record_to_json(set).dump());
    EXPECT_EQ(written["schema"], 1);
    EXPECT_EQ(written["runs"][1]["status"], 139);
    EXPECT_TRUE(written["runs"][1]["report"].is_null());
    const json& stats = written["statistics"];
    ASSERT_EQ(stats.size(), 1u);
    // Statistics list runs by 1-based number: the good runs sit at indices 0 and 2, hence 1 and 3.
    // Their two single-thread figures give n 2 and median 14.02.
    EXPECT_EQ(stats[0]["runs"], json({1, 3})) << "the unreadable runs have no place in the statistics";
    // A timed-out run's failure is worded from its timed_out_after; a run with nothing wrong has a
    // null failure.
    EXPECT_EQ(written["runs"][3]["failure"], "timed out after 10m");
    EXPECT_TRUE(written["runs"][0]["failure"].is_null());
    EXPECT_EQ(stats[0]["figures"]["single_gbps"]["n"], 2);
    EXPECT_EQ(stats[0]["figures"]["single_gbps"]["median"], 14.02);

    // Writing what was read back must give the same JSON, so no field is lost or changed on the
    // way.
    const LoadResult back = record_from_json("r.json", written);
    ASSERT_TRUE(back.ok) << back.problem.reason;
    EXPECT_EQ(record_to_json(back.set), record_to_json(set));
}

TEST(RunRecordJson, RefusesWhatItCannotRead) {
    // Each case edits one field of a fresh copy of a valid record, so the error it expects can
    // only come from that field.
    json record = json::parse(record_to_json(sample_set()).dump());
    struct Case {
        const char* name;
        void (*change)(json&);
        const char* error;
    };
    // 2147483648 is one past the largest 32-bit int, 4294967296 is 2 to the 32nd, and
    // 18446744073709551615 is the largest unsigned 64-bit value. Each is out of range, while 0.5
    // is refused as the wrong type because it is not whole. 1.0000001e10 is printed rounded, as
    // 1e+10, yet is still above the 10000000000 ns bound.
    const std::vector<Case> cases = {
        {"no schema", [](json& j) { j.erase("schema"); }, "no \"schema\""},
        {"newer schema", [](json& j) { j["schema"] = 2; }, "schema 2 is not supported"},
        {"no runs", [](json& j) { j.erase("runs"); }, "the record has no \"runs\""},
        {"runs not a list", [](json& j) { j["runs"] = 3; }, "\"runs\" is not an array"},
        {"report key missing", [](json& j) { j["runs"][0]["report"].erase("threads"); }, "run 1: the report has no \"threads\""},
        {"status not a number", [](json& j) { j["runs"][2]["status"] = "0"; }, "run 3's \"status\" has the wrong type"},
        {"context host", [](json& j) { j["context"]["host"] = 1; }, "the context's \"host\" has the wrong type"},
        // A number outside its field's range is refused like one of the wrong type.
        {"status 1e30", [](json& j) { j["runs"][0]["status"] = 1e30; }, "run 1's \"status\" is out of range"},
        {"status above int", [](json& j) { j["runs"][0]["status"] = 2147483648LL; }, "run 1's \"status\" is out of range"},
        {"status fraction", [](json& j) { j["runs"][0]["status"] = 0.5; }, "run 1's \"status\" has the wrong type"},
        {"negative count", [](json& j) { j["context"]["logical_processors"] = -1; },
         "the context's \"logical_processors\" is out of range"},
        {"processors above 32 bits", [](json& j) { j["context"]["logical_processors"] = 4294967296LL; },
         "the context's \"logical_processors\" is out of range"},
        {"buffer 1e30", [](json& j) { j["runs"][0]["report"]["buffer_bytes"] = 1e30; },
         "run 1: the report's \"buffer_bytes\" is out of range"},
        // Figures no machine gives: negative, beyond their bounds, not finite.
        {"negative GB/s", [](json& j) { j["runs"][0]["report"]["single_gbps"] = -1.5; },
         "run 1: the report's \"single_gbps\" is -1.5, not a figure from 0 to 100000 GB/s"},
        {"GB/s beyond 100 TB/s", [](json& j) { j["runs"][0]["report"]["peak_gbps"] = 1e21; },
         "run 1: the report's \"peak_gbps\" is 1e+21, not a figure from 0 to 100000 GB/s"},
        {"arena beyond 10 s", [](json& j) { j["runs"][0]["report"]["arena_ns_per_block"] = 1.0000001e10; },
         "\"arena_ns_per_block\" is 1e+10, not a figure from 0 to 10000000000 ns/block"},
        {"GB/s infinite", [](json& j) { j["runs"][0]["report"]["single_gbps"] = HUGE_VAL; },
         "\"single_gbps\" is inf, not a figure"},
        {"negative pass time", [](json& j) { j["runs"][0]["report"]["single_pass_ms"] = -3; },
         "\"single_pass_ms\" is -3, not a time of 0 or more"},
        {"checksum above int64", [](json& j) { j["runs"][0]["report"]["scalar_checksum"] = 18446744073709551615ULL; },
         "run 1: the report's \"scalar_checksum\" is out of range"},
    };
    // Every refusal must name the path the record was read under, "r.json", and contain the
    // expected phrase somewhere in its reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json changed = record;
        c.change(changed);
        const LoadResult r = record_from_json("r.json", changed);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.problem.path, "r.json");
        EXPECT_NE(r.problem.reason.find(c.error), std::string::npos) << r.problem.reason;
    }
}

TEST(LoadRuns, SaveFolderPlainReportAndRecord) {
    const TemporaryFolder temporary("record-folder");
    // The folder's own name, node3, becomes the host of the runs it holds.
    const fs::path dir = temporary / "node3";
    fs::create_directories(dir);
    write(dir / "run-1.txt", testing::kPassReport);
    write(dir / "run-1.status", "0\n");
    write(dir / "run-1.err", "first\nsecond\n");
    write(dir / "run-2.txt", "hello\n");
    write(dir / "run-2.status", "0\n");
    // run-10 has a report but no status or stderr file. notes.txt does not match run-N.txt, so it
    // is not read as a run.
    write(dir / "run-10.txt", testing::mismatch_report());
    write(dir / "notes.txt", "not a run");
    const LoadResult folder = load_runs(dir.string());
    ASSERT_TRUE(folder.ok) << folder.problem.reason;
    EXPECT_EQ(folder.set.context.host, "node3");
    // Runs are ordered by number, not by name, so run-10 follows run-2, and the numbers 3 to 9
    // between them are recorded as missing.
    ASSERT_EQ(folder.set.runs.size(), 3u);
    EXPECT_EQ(folder.set.runs[0].stderr_lines, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(folder.set.runs[1].parsed);
    // run-2's "hello" is a report that failed to parse. Its error quotes the text found, and
    // run_passed is false for it even with status 0.
    EXPECT_NE(folder.set.runs[1].error.find("found \"hello\""), std::string::npos) << folder.set.runs[1].error;
    EXPECT_EQ(folder.set.runs[2].status, 1) << "run-10 comes last; without a status file, its outcome's";
    EXPECT_EQ(folder.set.missing_runs, (std::vector<std::size_t>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(partial_reasons(folder.set),
              (std::vector<std::string>{"runs 3-9 are missing from the save folder"}));
    EXPECT_FALSE(run_passed(folder.set.runs[1]));

    // A plain report named host-a.txt gives the host from its name without the extension, and a
    // single run that passes.
    const fs::path plain = dir.parent_path() / "host-a.txt";
    write(plain, testing::kPassReport);
    const LoadResult report = load_runs(plain.string());
    ASSERT_TRUE(report.ok) << report.problem.reason;
    EXPECT_EQ(report.set.context.host, "host-a");
    EXPECT_TRUE(run_passed(report.set.runs.at(0)));

    const fs::path exported = dir.parent_path() / "export.json";
    // A JSON export, indented here, loads with the host of its own context, node7, and all four
    // runs.
    write(exported, record_to_json(sample_set()).dump(2));
    const LoadResult record = load_runs(exported.string());
    ASSERT_TRUE(record.ok) << record.problem.reason;
    EXPECT_EQ(record.set.context.host, "node7");
    EXPECT_EQ(record.set.runs.size(), 4u);
}

// A run-N.status holds the exit status alone on its line, and "timed out
// after D" on a second line; anything else, or nothing, is an input problem.
TEST(LoadRuns, StatusFilesAreExitStatusesOrProblems) {
    struct Case {
        const char* name;
        const char* status;  // nullptr: no file
        const char* report;
        bool ok;
        int run_status;
        const char* timed_out_after;
    };
    const char* pass = testing::kPassReport.c_str();
    // With no status file the status comes from the outcome: 0 for a readable passing report, 1
    // for an unreadable one. 99999999999 does not fit a status and is refused like a word.
    const std::vector<Case> cases = {
        {"a status", "0\n", pass, true, 0, ""},
        {"a signal's status, no line feed", "137", pass, true, 137, ""},
        {"timed out", "137\ntimed out after 2s\n", pass, true, 137, "2s"},
        {"no file: the outcome's status", nullptr, pass, true, 0, ""},
        {"no file and no readable report: a failure", nullptr, "hello\n", true, 1, ""},
        {"empty", "", pass, false, 0, ""},
        {"a word", "passed\n", pass, false, 0, ""},
        {"more on the line", "0 ok\n", pass, false, 0, ""},
        {"a second line of anything else", "0\nfine\n", pass, false, 0, ""},
        {"a number too long for a status", "99999999999\n", pass, false, 0, ""},
    };
    // Each case is read both alone by read_run and as a whole folder by load_runs. A refused
    // status file stops both, and the status file is the problem's path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder temporary("record-status");
        const fs::path dir = temporary.path();
        write(dir / "run-1.txt", c.report);
        if (c.status != nullptr) write(dir / "run-1.status", c.status);
        // read_run takes the run's path without extension and finds run-1.txt and run-1.status
        // beside it.
        const ReadRunResult read = read_run((dir / "run-1").string());
        EXPECT_EQ(read.ok, c.ok);
        if (!c.ok) {
            EXPECT_EQ(read.problem.path, (dir / "run-1.status").string());
            const LoadResult folder = load_runs(dir.string());
            EXPECT_FALSE(folder.ok) << "a folder with such a file is not read";
            EXPECT_EQ(folder.problem.path, (dir / "run-1.status").string());
            continue;
        }
        EXPECT_EQ(read.run.status, c.run_status);
        EXPECT_EQ(read.run.timed_out_after, c.timed_out_after);
        // Writing the status back gives the file's own text, with a line feed added when the file
        // lacked one. With no file it gives the derived status and a line feed; for "137" that is
        // "137\n".
        EXPECT_EQ(status_file_text(read.run), c.status == nullptr ? std::to_string(c.run_status) + "\n"
                                              : std::string(c.status).back() == '\n' ? c.status
                                                                                       : std::string(c.status) + "\n");
    }
}

TEST(LoadRuns, ProblemsNameThePathAndTheReason) {
    const TemporaryFolder temporary("record-problems");
    const fs::path dir = temporary.path();
    fs::create_directories(dir / "empty");
    // A JSON text cut after its first key, which parses neither as a report nor as JSON.
    write(dir / "broken.json", "{\"schema\": ");
    struct Case {
        fs::path path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {dir / "missing.txt", "No such file or directory"},
        {dir / "empty", "no run-N.txt reports in the folder"},
        {dir / "broken.json", "not a report, and not valid JSON"},
    };
    // The reason is compared whole, so a missing file's message is the system's text alone.
    for (const Case& c : cases) {
        const LoadResult r = load_runs(c.path.string());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.problem.path, c.path.string()) << "the path as given, without the program's name";
        EXPECT_EQ(r.problem.reason, c.reason);
    }
}

}  // namespace
}  // namespace korvanex::report
