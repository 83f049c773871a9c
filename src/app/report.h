// The run: every section of the report, in order, and the exit status.
#pragma once

namespace korvanex {

// The program's main routine; returns the process exit status (0..4, ExitStatus).
int run_report(int argc, const char* const* argv);

}  // namespace korvanex
