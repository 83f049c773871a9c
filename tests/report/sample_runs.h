// Runs made from the sample reports, for the library's tests.
#pragma once

#include <string>

#include "model/record.h"
#include "parse/report_parser.h"

namespace korvanex::report::testing {

// A run that printed `text` and ended with `status`.
inline RunRecord parsed_run(const std::string& text, int status) {
    RunRecord run;
    const ParseResult parsed = parse_report(text);
    run.parsed = parsed.ok;
    run.report = parsed.report;
    run.status = status;
    return run;
}

}  // namespace korvanex::report::testing
