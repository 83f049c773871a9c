// How one run of the benchmark ended, in one wording wherever a run is
// described: the run summary, the soak, the baseline gate and the fleet.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/record.h"

namespace korvanex::report {

// Whether the run passed on its own: status 0, not stopped for its time, and
// a report that says PASS. Whether it agrees with the runs before it is
// run_failure()'s to say.
bool run_passed(const RunRecord& run);

// The benchmark's exit status for a report's outcome: 0 pass, 1 mismatch,
// 2 unsupported, 3 incomplete.
int outcome_status(Outcome outcome);

// The signal that ended a run with `status` (128 + N); 0 when none did.
int ending_signal(int status);

// "killed by signal 9 (SIGKILL)"; the name is left out for a signal without
// a common one.
std::string killed_by_signal(int signal_number);

// Why run `index` (0-based) of `runs` did not pass, in a few words; empty
// when it passed. The earlier runs are needed for the last case:
//   "timed out after 10m" (--timeout, as given)
//   "killed by signal 9 (SIGKILL)"
//   "checksum mismatch: AVX2 peak -3713, scalar -3712"
//   "AVX2 is not usable (status 2)"
//   "no test buffer (status 3)"
//   "the all-thread team could not start (status 4)"
//   "the report could not be written (status 5)"
//   "incomplete report (status 1)"
//   "unreadable report (status 1): line 1: expected "KORVANEX""
//   "exit status 1 after a passing report"
//   "checksums 2080, earlier runs over 39269171 bytes gave 2076": a run whose
//   scalar checksum differs from the first run's over the same buffer
//   length; the test pattern is the same in every run.
std::string run_failure(const std::vector<RunRecord>& runs, std::size_t index);

// How many runs of `runs` failed by run_failure().
std::size_t failed_runs(const std::vector<RunRecord>& runs);

}  // namespace korvanex::report
