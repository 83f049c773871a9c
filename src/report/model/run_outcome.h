// How one run of the benchmark ended, in one wording wherever a run is
// described: the run summary, the soak, the baseline gate and the fleet.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/record.h"

namespace korvanex::report {

// Whether the run passed on its own: status 0, not stopped for its time (a
// run that exited 0 after the companion stopped it did not pass), and a
// report that says PASS with the known checksum of its buffer length. Whether it agrees with the runs before it is
// run_failure()'s to say.
bool run_passed(const RunRecord& run);

// Why `r`'s scalar checksum is not the checksum every buffer of its length
// gives (`r.known_checksum`, which parse/known_checksum fills where the
// report is read in):
//   "checksum -5999 where every 67174385-byte buffer sums to -5733: the
//    buffer changed after it was filled (a memory fault), or the report was
//    altered"
// Empty when it is, or when the report has no checksum or known answer. (An
// AVX2 checksum that differs from a right scalar one is the kernels'
// mismatch, which the report's own verdict states.)
std::string known_checksum_problem(const Report& r);

// The benchmark's exit status for a report's outcome: 0 pass, 1 mismatch,
// 2 unsupported, 3 incomplete.
int outcome_status(Outcome outcome);

// The signal that ended a run with `status` (128 + N); 0 when none did.
int ending_signal(int status);

// "killed by signal 9 (SIGKILL)"; the name is left out for a signal without
// a common one.
std::string killed_by_signal(int signal_number);

// Why run `index` (0-based) of `runs` did not pass, in a few words; empty
// when it passed:
//   "timed out after 10m" (--timeout, as given)
//   "killed by signal 9 (SIGKILL)"
//   "checksum -5999 where every 67174385-byte buffer sums to -5733: ..."
//   (known_checksum_problem: the scalar checksum is not the one its buffer
//   length always gives)
//   "checksum mismatch: AVX2 peak -3713, scalar -3712"
//   "AVX2 is not usable (status 2)"
//   "no test buffer (status 3)"
//   "the all-thread team could not start (status 4)"
//   "the report could not be written (status 5)"
//   "incomplete report (status 1)"
//   "unreadable report (status 1): line 1: expected "KORVANEX""
//   "exit status 1 after a passing report"
std::string run_failure(const std::vector<RunRecord>& runs, std::size_t index);

// How many runs of `runs` failed by run_failure().
std::size_t failed_runs(const std::vector<RunRecord>& runs);

}  // namespace korvanex::report
