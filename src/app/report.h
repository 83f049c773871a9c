// The run: every section of the report, in order, and the exit status.
#pragma once

#include <cstdio>

namespace korvanex {

// The program's main routine; returns the process exit status (0..5, ExitStatus).
int run_report(int argc, const char* const* argv);

// Hands what `out` holds to its reader: 0 when everything written to it so
// far was written, else the error number of the failure. Each section ends
// with this, so that a piped or redirected run shows its progress and a run
// ended later keeps what it printed.
int section_write_error(std::FILE* out);

// The line "korvanex: cannot write the report: <reason>" on `err` for the
// error number `error`; returns ExitStatus::ReportNotWritten.
int report_write_failure(std::FILE* err, int error);

}  // namespace korvanex
