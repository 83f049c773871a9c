// Starting other programs, for korvanex-report: process_posix.cpp and
// process_win32.cpp implement it. The benchmark itself starts no program.
#pragma once

#include <string>
#include <vector>

namespace korvanex::platform {

struct ProgramRun {
    bool started = false;
    int status = -1;         // the exit status; 128 + the signal's number when a signal ended it
    bool timed_out = false;  // killed for running longer than the time it was given
    std::string error;       // why the program could not be started
};

// Runs `program` with `args` and waits for it, at most `timeout_seconds`
// when that is above 0: a program still running then is killed (SIGKILL;
// TerminateProcess on Windows) and the run is `timed_out`. Its standard
// output and standard error go to the files `out_path` and `err_path`
// (created, or emptied); it inherits standard input and the environment.
// The program does not outlive this one: on Linux it gets SIGKILL when its
// parent dies (PR_SET_PDEATHSIG); on Windows it runs in a job object that
// kills it when the last handle to the job closes.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& out_path, const std::string& err_path, double timeout_seconds = 0.0);

// From now on an interrupt or termination request (SIGINT, SIGTERM; Ctrl-C
// or Ctrl-Break on Windows) does not end the program at once: it is
// recorded, the program that run_program waits for is stopped, and
// stop_signal() tells it, so that the caller can clean up and end.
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
