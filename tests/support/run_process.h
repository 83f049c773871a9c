// Runs the built executable (or any program) as a child process and captures
// what it writes and how it ends. Linux only.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace korvanex::testing {

// Bytes in a MiB, the unit the tests give their limits in.
inline constexpr unsigned long long kMiB = 1ULL << 20;

struct ProcessOptions {
    // Program and arguments; argv[0] is searched on PATH when it has no slash.
    std::vector<std::string> argv;
    // "NAME=value" entries added to (or replacing in) the inherited environment.
    std::vector<std::string> set_env;
    // Names removed from the inherited environment.
    std::vector<std::string> unset_env;
    // Address-space limit in bytes set in the child before exec; 0 for none.
    unsigned long long address_space_limit = 0;
    // Limit on the processes and threads of the child's user (RLIMIT_NPROC),
    // set in the child before exec; 0 for none.
    unsigned long long process_limit = 0;
    // Nice value set in the child before exec (and before it changes user).
    bool set_nice = false;
    int nice = 0;
    // User the child becomes before exec (needs root): a name, or "#" and a
    // numeric id (used as uid and gid, no account needed); empty for the same.
    std::string user;
    // Seconds after which the child is killed (and `timed_out` set).
    int timeout_seconds = 600;
};

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_code = -1;     // valid when the child exited
    int term_signal = 0;    // non-zero when a signal ended it
    bool timed_out = false;
    bool started = false;   // false when fork/exec failed
};

ProcessResult run_process(const ProcessOptions& options);

// Path of the korvanex executable under test.
std::string korvanex_path();

// Convenience: korvanex with these arguments.
ProcessResult run_korvanex(const std::vector<std::string>& args);

// Splits text into lines (without their '\n'); a final line without '\n' is kept.
std::vector<std::string> split_lines(const std::string& text);

// True when `program` is found on PATH.
bool program_on_path(const std::string& program);

// Tests that run a program as another user need it reachable: the first
// folder above `path` that other users may not enter (a checkout under a
// home folder of mode 700), or empty when there is none.
std::string folder_closed_to_others(const std::string& path);

}  // namespace korvanex::testing
