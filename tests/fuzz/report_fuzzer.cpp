// libFuzzer target over korvanex-report's parser: whatever the text, the
// parser returns an error that names a line of it (what it expected there,
// or why it refuses the line), or a report whose forms
// agree with each other, whose JSON is valid and reads back to the same
// report, and which CR LF line ends do not change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "export/csv.h"
#include "export/json.h"
#include "parse/record_reader.h"
#include "parse/report_parser.h"

namespace {

using korvanex::report::Outcome;
using korvanex::report::parse_report;
using korvanex::report::ParseResult;
using korvanex::report::Report;

void check(bool condition) {
    if (!condition) std::abort();
}

void check_report(const Report& r) {
    check(r.mode == "beast" || r.mode == "normal");
    check((r.outcome == Outcome::Pass) == (r.invariant && *r.invariant == "MATCH"));
    check((r.outcome == Outcome::Incomplete) == !r.invariant);
    check(!r.single_gbps || (r.avx2_usable && *r.avx2_usable));
    check(!r.peak_gbps || (r.threads && *r.threads > 1));
    check(!r.peak_checksum || (r.threads && *r.threads > 1));
    check(!r.scalar_checksum || r.buffer_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParseResult result = parse_report(text);
    if (!result.ok) {
        std::size_t lines = 1;
        for (const char c : text) lines += c == '\n' ? 1 : 0;
        check(result.error.line >= 1 && result.error.line <= lines);
        check(!result.error.expected.empty() || !result.error.refused.empty());
        return 0;
    }
    check_report(result.report);
    const nlohmann::ordered_json json = korvanex::report::to_json("input", result.report);
    check(nlohmann::ordered_json::parse(json.dump()) == json);
    check(!korvanex::report::to_csv({json}).empty());
    Report back;
    std::string error;
    check(korvanex::report::from_json(json, back, error) && korvanex::report::to_json("input", back) == json);
    // UTF-16 text (after its byte order mark) would not stay UTF-16 with
    // single CR bytes put in.
    if (text.find('\r') == std::string_view::npos && text.substr(0, 2) != "\xFF\xFE") {
        std::string crlf;
        for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        const ParseResult again = parse_report(crlf);
        check(again.ok && korvanex::report::to_json("input", again.report) == json);
    }
    return 0;
}
