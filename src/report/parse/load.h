// Reading a host's runs in every form they take: a plain report, a `run
// --save` folder (run-N.txt, run-N.err, run-N.status) or a run record.
#pragma once

#include <string>

#include "parse/record_reader.h"

namespace korvanex::report {

// Reads a plain report, a `run --save` folder or a run export (JSON with
// "schema"). The context's host of a plain report or a folder is its file or
// folder name without extension.
LoadResult load_runs(const std::string& path);

// One run of a save folder from its files `stem`.txt (the report), .err
// (standard error) and .status (the exit status on its first line, and
// "timed out after D" on a second line when --timeout stopped the run;
// without the file, the status the report's outcome stands for, 1 when there
// is no report). A report that cannot be read or parsed is the run's `error`.
struct ReadRunResult {
    bool ok = false;  // false: a .status file that is empty or holds no status
    RunRecord run;
    InputProblem problem;  // when not ok
};
ReadRunResult read_run(const std::string& stem);

}  // namespace korvanex::report
