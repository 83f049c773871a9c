// Runs made from the sample reports, for the library's tests.
#pragma once

#include <string>

#include "model/record.h"
#include "parse/known_checksum.h"
#include "parse/report_parser.h"

namespace korvanex::report::testing {

// A run that printed `text` and ended with `status`, read in as the
// companion reads a run (with the known checksum of its buffer length).
inline RunRecord parsed_run(const std::string& text, int status) {
    RunRecord run;
    const ParseResult parsed = parse_report(text);
    run.parsed = parsed.ok;
    run.report = parsed.report;
    if (run.parsed) settle_outcome(run.report);
    run.status = status;
    return run;
}

}  // namespace korvanex::report::testing
