/*
 * Checks the Prometheus text export. runs_of parses sample reports into a run set with a fixed
 * version and start time, metrics_of reduces that set to one Metrics value, and prometheus_text
 * renders a list of such values. Figures come out in base units. The outcome is a result-labelled
 * sample that is 1 for the result reached. The checksum-agreement sample is left out in the cases
 * where no run got as far as its checksums, and several reports are told apart by an escaped
 * report label. unix_seconds, which gives the timestamp, is checked on its own.
 */
#include "export/prometheus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_reports.h"
#include "parse/report_parser.h"

namespace korvanex::report {
namespace {

using testing::kPassReport;

// Parses each text and pairs it with the exit status at the same index, so statuses needs an entry
// for every text. Every run lasts 2.5 s, and an unreadable text gets a fixed parse error.
RunSet runs_of(const std::vector<std::string>& texts, const std::vector<int>& statuses) {
    RunSet set;
    set.context.version = "1.2.3";
    set.context.start_time = "2026-12-17T05:08:31Z";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ParseResult parsed = parse_report(texts[i]);
        RunRecord run;
        run.status = statuses[i];
        run.duration_seconds = 2.5;
        run.parsed = parsed.ok;
        run.report = parsed.report;
        if (!parsed.ok) run.error = "line 1: expected KORVANEX";
        set.runs.push_back(run);
    }
    return set;
}

// Prefixing a line feed lets the first line match. Requiring one after the line stops a sample
// from matching a longer one, such as a value of 1 inside 10. A last line without a line feed
// never matches.
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Prometheus, PassingRunsInBaseUnits) {
    // Two passing runs of the same report: 14.02 GB/s becomes 14020000000 bytes per second, 0.412
    // ns a block becomes 4.12e-10 s, and 15.6 GiB becomes 16750372454 bytes. The last run's
    // timestamp 1797484116 is five seconds past the start time's 1797484111, the two runs' 2.5 s
    // each.
    const std::string text = prometheus_text({metrics_of(runs_of({kPassReport, kPassReport}, {0, 0}))});
    for (const char* line : {
             "# HELP korvanex_single_thread_bytes_per_second Checksum throughput of one thread (median over the runs).",
             "# TYPE korvanex_single_thread_bytes_per_second gauge",
             "korvanex_single_thread_bytes_per_second 14020000000",
             "korvanex_peak_bytes_per_second 41370000000",
             "korvanex_scaling_ratio 2.95",
             "korvanex_arena_seconds_per_block 4.12e-10",
             "korvanex_buffer_bytes 268500977",
             "korvanex_checksums_agree 1",
             "korvanex_last_run_timestamp_seconds 1797484116",
             "korvanex_outcome{result=\"pass\"} 1",
             "korvanex_outcome{result=\"mismatch\"} 0",
             "korvanex_logical_processors 8",
             "korvanex_memory_total_bytes 16750372454",
             "korvanex_info{version=\"1.2.3\",vendor=\"GenuineIntel\",signature=\"family 6 model 158 stepping 10\","
             "brand=\"\",logical_processors=\"8\",memory_total_gib=\"15.6\",buffer_bytes=\"268500977\"} 1",
         }) {
        EXPECT_TRUE(has_line(text, line)) << line << "\nin:\n" << text;
    }
}

TEST(Prometheus, ResultAndChecksumAgreementOfFailingRuns) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::vector<int> statuses;
        const char* result;
        const char* agree;  // the sample line, or "" for none
    };
    std::string other_checksums = kPassReport;
    // Replaces every -1889 in the copy with -3000, so that report still passes alone but its
    // checksums differ from the first run's. Each search restarts from the front, which ends
    // because -3000 never contains -1889.
    for (std::size_t at = other_checksums.find("-1889"); at != std::string::npos; at = other_checksums.find("-1889")) {
        other_checksums.replace(at, 5, "-3000");
    }
    // In "pass, then killed" the killed run's 26 lines stop before the checksums, so agreement
    // rests on the passing run alone and stays 1.
    const std::vector<Case> cases = {
        {"a mismatch after a pass", {kPassReport, testing::mismatch_report()}, {0, 1}, "mismatch",
         "korvanex_checksums_agree 0"},
        {"no test buffer", {testing::first_lines(kPassReport, 21)}, {3}, "incomplete", ""},
        {"not a report", {"hello\n"}, {0}, "unreadable", ""},
        {"two passing runs, other checksums", {kPassReport, other_checksums}, {0, 0}, "mismatch",
         "korvanex_checksums_agree 0"},
        {"pass, then killed", {kPassReport, testing::first_lines(kPassReport, 26)}, {0, 137}, "killed",
         "korvanex_checksums_agree 1"},
        {"killed before any output", {""}, {137}, "killed", ""},
    };
    for (const Case& c : cases) {
        const std::string text = prometheus_text({metrics_of(runs_of(c.texts, c.statuses))});
        EXPECT_TRUE(has_line(text, std::string("korvanex_outcome{result=\"") + c.result + "\"} 1")) << c.name << text;
        // An empty agree string means the agreement metric must be absent altogether, not merely
        // 0.
        if (*c.agree != '\0') {
            EXPECT_TRUE(has_line(text, c.agree)) << c.name << text;
        } else {
            EXPECT_EQ(text.find("korvanex_checksums_agree"), std::string::npos) << c.name;
        }
    }
}

TEST(Prometheus, SeveralReportsAreLabelledAndLabelsEscaped) {
    Metrics a = metrics_of(runs_of({kPassReport}, {0}));
    a.report = "a\"b\\c\nd.txt";
    Metrics b = metrics_of(runs_of({testing::first_lines(kPassReport, 21)}, {3}));
    b.report = "b.txt";
    const std::string text = prometheus_text({a, b});
    EXPECT_TRUE(has_line(text, "korvanex_single_thread_bytes_per_second{report=\"a\\\"b\\\\c\\nd.txt\"} 14020000000"))
        << text;
    EXPECT_TRUE(has_line(text, "korvanex_outcome{report=\"b.txt\",result=\"incomplete\"} 1")) << text;
    // Report b stopped after section 2, so it has an outcome sample but no single-thread one.
    EXPECT_EQ(text.find("korvanex_single_thread_bytes_per_second{report=\"b.txt\""), std::string::npos)
        << "a figure the report lacks has no sample";
}

TEST(Prometheus, UtcTimes) {
    EXPECT_EQ(unix_seconds("1970-01-01T00:00:00Z"), 0);
    // The leap day must be accepted. Each bad text lacks the Z, the T, a valid month or any time
    // at all.
    EXPECT_EQ(unix_seconds("2026-12-17T05:08:31Z"), 1797484111);
    EXPECT_EQ(unix_seconds("2000-02-29T23:59:59Z"), 951868799);
    for (const char* bad : {"", "2026-12-17 05:08:31Z", "2026-13-01T00:00:00Z", "2026-12-17T05:08:31", "x"}) {
        EXPECT_FALSE(unix_seconds(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace korvanex::report
