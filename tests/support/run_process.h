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

// The program at `path`, where other users can run it: `path` itself when
// no folder above it is closed to them, else a copy in a folder of its own
// under the temporary folder, which goes with this object. path() is empty
// when no such copy can be made, and reason() says why. A program that
// another user runs (a drop to nobody, a user of its own) is started from
// here, so that a checkout in a closed home folder (/root) runs those tests
// too.
class ProgramOthersCanRun {
public:
    explicit ProgramOthersCanRun(const std::string& path);
    ~ProgramOthersCanRun();
    ProgramOthersCanRun(const ProgramOthersCanRun&) = delete;
    ProgramOthersCanRun& operator=(const ProgramOthersCanRun&) = delete;

    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    // A folder of the same place that other users can enter and that goes
    // with this object (empty where `path` needed no copy and none was made).
    const std::string& folder() const { return folder_; }

private:
    std::string path_;
    std::string reason_;
    std::string folder_;
};

}  // namespace korvanex::testing
