// Starting other programs, for korvanex-report: process_posix.cpp and
// process_win32.cpp implement it. The benchmark itself starts no program.
#pragma once

#include <string>
#include <vector>

namespace korvanex::platform {

struct ProgramRun {
    bool started = false;
    int status = -1;         // the exit status; 128 + the signal's number when a signal ended it
    bool timed_out = false;  // stopped for running longer than the time it was given
    std::string error;       // why the program could not be started
};

// How long to wait between asking a program to stop and ending it, when the
// caller gives no other: 10 s, as GNU timeout's --kill-after would be set.
constexpr double kDefaultKillAfterSeconds = 10.0;

// Runs `program` with `args` and waits for it. Its standard output and
// standard error go to the files `out_path` and `err_path` (created, or
// emptied); it inherits standard input and the environment.
//
// The program and every process it starts (the benchmark behind a wrapper
// script, and that one's children) form one unit, which ends as a whole:
// - on Linux the unit is a process group of its own, and this process is
//   their child subreaper (PR_SET_CHILD_SUBREAPER), so that grandchildren
//   whose parent ended stay within reach; on Windows it is a job object;
// - at `timeout_seconds` (when above 0), or on a stop request (SIGINT,
//   SIGTERM; Ctrl-C, Ctrl-Break), the unit is asked to stop (SIGTERM to the
//   group), and killed (SIGKILL) `kill_after_seconds` later if any of it
//   still runs; on Windows the job is terminated at once
//   (TerminateJobObject). A run stopped for its time is `timed_out`,
//   whatever status it then ended with;
// - when this process dies, however it dies (SIGKILL included), the unit is
//   killed: on Linux by a small watcher process that waits for this one's
//   end on a pipe, besides SIGKILL to the program itself (PR_SET_PDEATHSIG);
//   on Windows by the job object, which kills its processes when the last
//   handle to it closes;
// - what is left of the unit when the program itself ends is killed too.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& out_path, const std::string& err_path, double timeout_seconds = 0.0,
                       double kill_after_seconds = kDefaultKillAfterSeconds);

// From now on an interrupt or termination request (SIGINT, SIGTERM; Ctrl-C
// or Ctrl-Break on Windows) does not end the program at once: it is
// recorded, the unit that run_program waits for is stopped as at its
// timeout, and stop_signal() tells it, so that the caller can clean up and
// end.
void catch_stop_signals();

// The number of the first stop request's signal; 0 when none came.
int stop_signal();

// The full path of the running executable; empty when it cannot be had.
std::string own_executable_path();

// The first executable file called `name` in the folders of PATH; empty when
// there is none.
std::string find_on_path(const std::string& name);

// What executable file names end with: ".exe" on Windows, nothing elsewhere.
const char* executable_suffix();

}  // namespace korvanex::platform
