// A Korvanex report as data: the parser of its text (docs/report-format.md is
// the grammar it follows) and its forms as JSON and CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvanex::report {

enum class Outcome { Pass, Mismatch, Unsupported, Incomplete };

const char* outcome_name(Outcome outcome);

// The figures of one report. The header is always there; a figure of a later
// line that the report does not print is empty.
struct Report {
    std::string mode;  // "beast" or "normal"
    bool priority_high = false;
    double memory_total_gib = 0.0;
    double memory_available_gib = 0.0;
    std::string buffer_policy;  // "explicit", "share" or "fixed"
    std::optional<std::int64_t> policy_requested_mb;
    std::optional<double> policy_share_percent;
    std::optional<double> policy_buffer_mib;
    std::optional<std::string> vendor;
    std::optional<std::uint64_t> family;
    std::optional<std::uint64_t> model;
    std::optional<std::uint64_t> stepping;
    std::optional<std::uint64_t> logical_lanes;
    std::optional<std::uint64_t> cpuid_max_leaf;
    std::optional<std::uint64_t> cache_line_bytes;
    std::optional<bool> avx2_silicon;
    std::optional<bool> avx2_usable;
    std::optional<bool> avx512f;
    std::optional<double> arena_ns_per_block;
    std::optional<std::uint64_t> arena_blocks;
    std::optional<std::int64_t> threads;
    std::optional<std::uint64_t> buffer_bytes;
    std::optional<double> single_gbps;
    std::optional<double> peak_gbps;
    std::optional<double> scaling;
    std::optional<double> single_pass_ms;
    std::optional<double> peak_pass_ms;
    std::optional<std::int64_t> scalar_checksum;
    std::optional<std::int64_t> single_checksum;
    std::optional<std::int64_t> peak_checksum;
    std::optional<std::string> invariant;  // "MATCH", "MISMATCH" or "UNSUPPORTED"
    Outcome outcome = Outcome::Incomplete;
};

// Where a text stops being a report: its 1-based line and what the grammar
// expected there.
struct ParseError {
    std::size_t line = 0;
    std::string expected;
};

struct ParseResult {
    bool ok = false;
    Report report;
    ParseError error;
};

// Parses the standard output of one korvanex run. Lines end with LF or CR LF.
ParseResult parse_report(std::string_view text);

// "korvanex-report: NAME: line N: expected ..."
std::string error_message(const std::string& name, const ParseError& error);

// korvanex-report's version, the project's: "1.0.0".
const char* companion_version();

// An empty optional as JSON null, else its value.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// One flat JSON object: "source" (the report's name), "version" (the
// companion's), then every figure in the documented column order; an empty
// figure is null.
nlohmann::ordered_json to_json(const std::string& source, const Report& report);

// The report of such an object, read back; false, with the key, when a key is
// missing or holds the wrong type.
bool from_json(const nlohmann::json& object, Report& report, std::string& error);

// `value` printed with a printf `format` such as "%.2f".
std::string format_number(const char* format, double value);

// A figure printed with `format`; "-" when it is empty.
std::string format_figure(const std::optional<double>& value, const char* format);

// `parts` with `separator` between them: "a, b, c".
std::string join(const std::vector<std::string>& parts, const char* separator);

// `text` as a Markdown table cell: "|" escaped, line breaks as spaces.
std::string markdown_cell(const std::string& text);

// CSV (RFC 4180, LF line ends): a header line of the JSON keys, then one line
// per object; null is an empty field.
std::string to_csv(const std::vector<nlohmann::ordered_json>& rows);

// The same with the columns given, in order.
std::string to_csv(const std::vector<std::string>& columns, const std::vector<nlohmann::ordered_json>& rows);

}  // namespace korvanex::report
