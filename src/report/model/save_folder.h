// The names of a `run --save` folder's files: run-N.txt (the report),
// run-N.err (standard error) and run-N.status (the exit status), N from 1.
#pragma once

#include <string>

#include "model/record.h"

namespace korvanex::report {

constexpr const char* kRunStem = "run-";

// The second line of a run-N.status for a run that --timeout stopped.
constexpr const char* kTimedOutLine = "timed out after ";

// The text of a run-N.status for `run`: its exit status and a line feed, and
// "timed out after D" on a line of its own when --timeout stopped it.
inline std::string status_file_text(const RunRecord& run) {
    std::string text = std::to_string(run.status) + "\n";
    if (!run.timed_out_after.empty()) text += kTimedOutLine + run.timed_out_after + "\n";
    return text;
}

}  // namespace korvanex::report
