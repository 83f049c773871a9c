// Hostile text through every output of korvanex-report: each case is a file
// name, a host (run --host, and the record's context) and a processor brand
// and vendor. Every JSON must read back, every CSV read back as RFC 4180,
// every SVG and Prometheus text pass its own tool, and no table or message
// may put a raw control character on the terminal. No command may crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companion_files.h"
#include "run_process.h"
#include "sample_reports.h"

namespace korvanex::report {
namespace {

namespace fs = std::filesystem;
using korvanex::testing::ProcessOptions;
using korvanex::testing::ProcessResult;
using korvanex::testing::program_on_path;
using korvanex::testing::run_process;
using testing::companion;
using testing::read_file;
using testing::scratch;
using testing::write_file;

struct Case {
    const char* what;
    std::string text;
};

std::string euros(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\u20ac";
    return text;
}

// Twelve euro signs: 36 bytes, so that a cut at a byte count (18, 24)
// falls inside a character.
const std::vector<Case> kCases = {
    {"invalid UTF-8", "h\xff"},     {"quote", "q\"uote"},   {"backslash", "back\\slash"}, {"newline", "new\nline"},
    {"ESC", "esc\x1b]0;title\x07"}, {"HTML", "<tag>&amp;"}, {"cut boundary", euros(12)},
    {"bidirectional", "rlo\u202Eevil\u2066x\u2069"}, {"CR and NUL", std::string("cr\rnul\0x", 8)},
};

// `text` as a file name: without NUL, which no file name holds.
std::string file_name(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

// A string as JSON text, its bytes as they are (a byte that is not UTF-8
// stays raw, so the file is not valid JSON).
std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The fields of an RFC 4180 text: quoted fields may hold commas, quotes
// (doubled) and line breaks; lines end with CRLF or LF. Fails the test on
// text that is not RFC 4180.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    std::size_t i = 0;
    bool at_field_start = true;
    while (i < text.size()) {
        const char c = text[i];
        if (at_field_start && c == '"') {
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    ADD_FAILURE() << "an unterminated quoted field";
                    return rows;
                }
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        rows.back().back() += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                rows.back().back() += text[i++];
            }
            at_field_start = false;
            if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
                ADD_FAILURE() << "text after a quoted field";
                return rows;
            }
            continue;
        }
        if (c == ',') {
            rows.back().emplace_back();
            at_field_start = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            rows.emplace_back(1);
            at_field_start = true;
        } else {
            if (c == '"') ADD_FAILURE() << "a quote inside an unquoted field";
            rows.back().back() += c;
            at_field_start = false;
        }
        ++i;
    }
    if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
    return rows;
}

// A text that may reach a terminal: line feeds only, and no bidirectional
// control (U+202A-202E: E2 80 AA-AE; U+2066-2069: E2 81 A6-A9).
void expect_no_raw_control(const std::string& text, const std::string& where) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
            ADD_FAILURE() << where << " holds the raw control byte " << static_cast<int>(byte) << ":\n" << text;
            return;
        }
        if (byte == 0xE2 && i + 2 < text.size()) {
            const unsigned char second = static_cast<unsigned char>(text[i + 1]);
            const unsigned char third = static_cast<unsigned char>(text[i + 2]);
            if ((second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9)) {
                ADD_FAILURE() << where << " holds a raw bidirectional control:\n" << text;
                return;
            }
        }
    }
}

// A command that ended with a status of its table, and printed no raw
// control byte; `data` when its standard output is a data format (CSV is
// written as read, for the program that reads it back).
void expect_not_crashed(const ProcessResult& run, const std::string& what, bool data = false) {
    EXPECT_TRUE(run.exit_code >= 0 && run.exit_code <= 2) << what << " ended with " << run.exit_code << "\n" << run.err;
    if (!data) expect_no_raw_control(run.out, what + ": standard output");
    expect_no_raw_control(run.err, what + ": standard error");
}

void expect_json(const fs::path& path) {
    ASSERT_TRUE(fs::exists(path)) << path;
    try {
        const nlohmann::json parsed = nlohmann::json::parse(read_file(path));
        EXPECT_FALSE(parsed.is_null()) << path;
    } catch (const nlohmann::json::exception& e) {
        ADD_FAILURE() << path << " does not read back: " << e.what();
    }
}

void expect_csv(const fs::path& path) {
    ASSERT_TRUE(fs::exists(path)) << path;
    const auto rows = read_csv(read_file(path));
    ASSERT_FALSE(rows.empty()) << path;
    for (const auto& row : rows) EXPECT_EQ(row.size(), rows.front().size()) << path << ": a row of another width";
}

void expect_markdown(const fs::path& path) {
    ASSERT_TRUE(fs::exists(path)) << path;
    const std::string text = read_file(path);
    expect_no_raw_control(text, path.string());
    EXPECT_EQ(text.find("<tag>"), std::string::npos) << path << ": HTML that a viewer would take as a tag";
}

void expect_tool(const std::vector<std::string>& argv, const fs::path& path) {
    ASSERT_TRUE(fs::exists(path)) << path;
    ProcessOptions check;
    check.argv = argv;
    check.argv.push_back(path.string());
    const ProcessResult checked = run_process(check);
    EXPECT_EQ(checked.exit_code, 0) << path << ": " << checked.out << checked.err;
}

// A report whose vendor line holds `text`: where that is not 1 to 12
// printable ASCII characters, the report is refused, and the excerpt of the
// line in the error carries the text on.
std::string report_with_vendor(const std::string& text) {
    std::string report = testing::kPassReport;
    report.replace(report.find("GenuineIntel"), 12, text);
    return report;
}

TEST(HostileText, EveryOutputHoldsEveryName) {
    const fs::path dir = scratch("hostile");
    const fs::path in = dir / "in";
    const fs::path out = dir / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    std::vector<std::string> reports;
    std::vector<std::string> records;
    std::vector<std::string> vendors;
    for (std::size_t k = 0; k < kCases.size(); ++k) {
        const Case& c = kCases[k];
        const std::string tag = std::to_string(k);
        // Slower than the like hosts below: the fleet chart labels these
        // hosts, by their names, as outside their group's band.
        std::string report = testing::kPassReport;
        report.replace(report.find("14.02"), 5, "7.00");
        reports.push_back(write_file(in / (file_name(c.text) + ".txt"), report));
        vendors.push_back(write_file(in / ("vendor" + tag + ".txt"), report_with_vendor(c.text)));
        // The same host's runs, with every export of `run`.
        const fs::path runs = dir / ("run" + tag);
        fs::create_directories(runs);
        write_file(runs / "report.txt", report);
        const std::string fake = testing::fake_benchmark(runs, "cat \"$(dirname \"$0\")/report.txt\"");
        const fs::path stem = out / ("run" + tag);
        const ProcessResult run =
            companion({"run", "-q", "-n", "2", "--korvanex", fake, "--host", c.text, "--export-json",
                       stem.string() + ".json", "--export-csv", stem.string() + ".csv", "--export-markdown",
                       stem.string() + ".md", "--export-prometheus", stem.string() + ".prom"});
        expect_not_crashed(run, std::string("run --host ") + c.what);
        expect_json(stem.string() + ".json");
        expect_csv(stem.string() + ".csv");
        expect_markdown(stem.string() + ".md");
        if (program_on_path("promtool"))
            expect_tool({"sh", "-c", "promtool check metrics < \"$0\""}, stem.string() + ".prom");

        // The record again, its host and brand the case's text (raw bytes:
        // invalid UTF-8 makes it a file that is not JSON).
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(read_file(stem.string() + ".json"));
        record["context"]["host"] = "@HOST@";
        record["context"]["cpu_brand"] = "@BRAND@";
        std::string text = record.dump(2);
        record["context"]["host"] = "@HOST@";
        record["context"]["cpu_brand"] = "@BRAND@";
        for (const char* placeholder : {"\"@HOST@\"", "\"@BRAND@\""}) {
            text.replace(text.find(placeholder), std::string(placeholder).size(), json_string(c.text));
        }
        records.push_back(write_file(in / (file_name(c.text) + ".json"), text));

        // Every terminal line the name can reach: the environment warnings
        // (an OpenMP variable's value), --once's message, explain's NUMA
        // line and SMBIOS source from a record's machine.
        ProcessOptions warned;
        warned.argv = {KORVANEX_REPORT_EXE, "run", "-n", "1", "--korvanex", fake};
        warned.set_env = {"OMP_WAIT_POLICY=" + file_name(c.text)};
        expect_not_crashed(run_process(warned), std::string("run's environment warnings, ") + c.what);
        const std::string once = write_file(in / (file_name(c.text) + ".once"), "");
        const ProcessResult measured = companion({"run", "--once", once, "--korvanex", fake});
        expect_not_crashed(measured, std::string("run --once ") + c.what);
        EXPECT_NE(measured.err.find("measured once already"), std::string::npos) << measured.err;
        record["machine"]["numa_nodes"] = {{{"node", 0}, {"processors", "@NUMA@"}}};
        record["machine"]["smbios_source"] = "@SOURCE@";
        record["machine"]["modules_unknown"] = nullptr;
        record["machine"]["modules"] = nlohmann::ordered_json::array();
        std::string machine = record.dump(2);
        for (const char* placeholder : {"\"@HOST@\"", "\"@BRAND@\"", "\"@NUMA@\"", "\"@SOURCE@\""}) {
            machine.replace(machine.find(placeholder), std::string(placeholder).size(), json_string(c.text));
        }
        const ProcessResult explained =
            companion({"explain", write_file(in / ("machine" + tag + ".json"), machine)});
        expect_not_crashed(explained, std::string("explain ") + c.what);
    }

    // Like hosts that set their group's median.
    std::vector<std::string> all;
    for (int k = 0; k < 8; ++k)
        all.push_back(write_file(in / ("ok" + std::to_string(k) + ".txt"), testing::kPassReport));
    all.insert(all.end(), reports.begin(), reports.end());
    all.insert(all.end(), records.begin(), records.end());
    all.insert(all.end(), vendors.begin(), vendors.end());
    std::vector<std::string> fleet = {"fleet"};
    fleet.insert(fleet.end(), all.begin(), all.end());
    fleet.insert(fleet.end(),
                 {"--export-json", (out / "fleet.json").string(), "--export-csv", (out / "fleet.csv").string(),
                  "--export-markdown", (out / "fleet.md").string(), "--svg", (out / "fleet.svg").string()});
    const ProcessResult fleet_run = companion(fleet);
    expect_not_crashed(fleet_run, "fleet");
    EXPECT_NE(fleet_run.err.find("warning: "), std::string::npos) << "the fleet's warnings name the hosts";
    expect_json(out / "fleet.json");
    expect_csv(out / "fleet.csv");
    expect_markdown(out / "fleet.md");
    // Each name reads back as it was, a byte that is not UTF-8 as U+FFFD.
    const nlohmann::json hosts = nlohmann::json::parse(read_file(out / "fleet.json"), nullptr, false)["hosts"];
    const auto rows = read_csv(read_file(out / "fleet.csv"));
    for (const Case& c : kCases) {
        const std::string name = c.text == "h\xff" ? "h\uFFFD" : c.text;
        EXPECT_TRUE(std::any_of(hosts.begin(), hosts.end(), [&](const nlohmann::json& h) { return h["host"] == name; }))
            << c.what << " in fleet.json";
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.front() == name; }))
            << c.what << " in fleet.csv";
    }

    // Every input that is a record, side by side and against a baseline.
    std::vector<std::string> readable = reports;
    for (std::size_t k = 0; k < records.size(); ++k) {
        if (kCases[k].text != "h\xff") readable.push_back(records[k]);
    }
    std::vector<std::string> compare = {"compare"};
    compare.insert(compare.end(), readable.begin(), readable.end());
    compare.insert(compare.end(), {"--svg", (out / "compare.svg").string()});
    expect_not_crashed(companion(compare), "compare");
    std::vector<std::string> baseline = {"compare", "--baseline", reports.front()};
    baseline.insert(baseline.end(), readable.begin(), readable.end());
    baseline.insert(baseline.end(), {"--export-json", (out / "baseline.json").string(), "--export-markdown",
                                     (out / "baseline.md").string()});
    expect_not_crashed(companion(baseline), "compare --baseline");
    expect_json(out / "baseline.json");
    expect_markdown(out / "baseline.md");

    for (const char* format : {"json", "csv", "prometheus"}) {
        std::vector<std::string> parse = {"parse", "--keep-going", "--format", format};
        parse.insert(parse.end(), reports.begin(), reports.end());
        parse.insert(parse.end(), vendors.begin(), vendors.end());
        const ProcessResult parsed = companion(parse);
        expect_not_crashed(parsed, std::string("parse --format ") + format, true);
        write_file(out / (std::string("parse.") + format), parsed.out);
    }
    expect_json(out / "parse.json");
    expect_csv(out / "parse.csv");

    if (!program_on_path("xmllint") || !program_on_path("promtool")) {
        GTEST_SKIP() << "xmllint (libxml2-utils) or promtool (prometheus) is not installed";
    }
    expect_tool({"xmllint", "--noout"}, out / "fleet.svg");
    expect_tool({"xmllint", "--noout"}, out / "compare.svg");
    expect_tool({"sh", "-c", "promtool check metrics < \"$0\""}, out / "parse.prometheus");
}

}  // namespace
}  // namespace korvanex::report
