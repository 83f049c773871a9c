// The names of a `run --save` folder's files: run-N.txt (the report),
// run-N.err (standard error) and run-N.status (the exit status), N from 1.
#pragma once

namespace korvanex::report {

constexpr const char* kRunStem = "run-";

}  // namespace korvanex::report
