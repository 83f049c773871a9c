// The parser of a Korvanex report's text; docs/report-format.md is the
// grammar it follows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/report.h"

namespace korvanex::report {

// Where a text stops being a report: its 1-based line and what the grammar
// expected there; or, for a line of the right form that holds what no
// korvanex prints (a verdict that its own checksums contradict, a buffer
// below the floor, MiB and bytes that disagree), that line and why.
struct ParseError {
    std::size_t line = 0;
    std::string expected;
    std::string refused;  // set instead of `expected` for such a line
};

struct ParseResult {
    bool ok = false;
    Report report;
    ParseError error;
};

// Parses the standard output of one korvanex run. Lines end with LF or CR LF;
// a UTF-8 byte order mark is skipped and UTF-16LE text (with its mark) is read
// as well.
ParseResult parse_report(std::string_view text);

// "line N: expected ...", or "line N: "<the line>": ..." for a refused line.
std::string describe(const ParseError& error);

}  // namespace korvanex::report
