// What a run's exit status says when a signal ended it.
#pragma once

#include <string>

namespace korvanex::report {

// A status above this is 128 + the number of the signal that ended the run.
constexpr int kFirstSignalStatus = 128;

// Whether the status is that of a run ended by a signal.
bool killed_by_signal(int status);

// "killed by signal 9 (SIGKILL)"; the name is left out for a signal without
// one here. With `memory_limited` (a memory cgroup limit applied to the run),
// status 137 adds "; the memory limit may have been reached": the kernel's
// out-of-memory killer sends SIGKILL.
std::string killed_reason(int status, bool memory_limited);

}  // namespace korvanex::report
