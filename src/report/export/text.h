// All text that leaves korvanex-report, escaped for where it goes. Every
// writer (export/ and cli/) passes the names and strings it did not make
// itself through these, so that no input (a file name, a host, a vendor or
// brand string, a benchmark's standard error) can break an output or reach a
// terminal raw. None of them throws.
//
// The UTF-8 rules they share (repair, visible control characters, the one
// shortener) are model/text.h, where the lower layers can use them as well.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/text.h"

namespace korvanex::report {

// `value` as JSON text, indented by `indent` spaces (-1: on one line); bytes
// that are not UTF-8 are written as U+FFFD rather than thrown about.
std::string json_text(const nlohmann::ordered_json& value, int indent = -1);

// `value` as a JSON file: indented by two, with a final line feed.
std::string json_document(const nlohmann::ordered_json& value);

// Text for XML (SVG) content or an attribute value: valid UTF-8, &, <, >, "
// and ' as entities, control characters visible as escapes (visible_text),
// and U+FFFE and U+FFFF, which XML 1.0 does not allow, as U+FFFD.
std::string xml_text(std::string_view text);

// A Prometheus label value, without its quotes: valid UTF-8, with backslash,
// double quote and line feed escaped as the text exposition format asks, and
// the other C0 control characters as visible escapes ("\\x1b", read back as
// \x1b).
std::string prometheus_label(std::string_view text);

// The text of a # HELP line: backslash and line feed escaped.
std::string prometheus_help(std::string_view text);

// A Markdown table cell shown literally: control characters visible as
// escapes, |, \ and the characters that start emphasis, code, links,
// strike-through (~) and autolinks (the : of "://", "mailto:" and "xmpp:",
// the @ of an address, the dot after "www") escaped, and <, > and & as entities, so that
// "<tag>&amp;" renders as typed rather than as HTML.
std::string markdown_cell(std::string_view text);

// A cell or line for the terminal: valid UTF-8 with every control character
// (ESC, CR, tab, line feed, ...) as a visible escape, never raw.
std::string terminal_text(std::string_view text);

// `text` padded with spaces to `width` terminal columns (screen_width: not
// bytes, and a CJK character counts two) on the right.
std::string padded(const std::string& text, std::size_t width);

// The widest a name's cell in a terminal table may be, in columns: a longer
// host or source name is shortened to its head and tail around "…" there,
// and kept whole in every export.
inline constexpr std::size_t kTableCellWidth = 64;

// A name as a terminal table's cell: terminal_text, shortened to
// kTableCellWidth columns.
std::string table_cell(std::string_view text);

}  // namespace korvanex::report
