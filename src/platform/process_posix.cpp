// Linux implementation of process.h.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace korvanex::platform {

namespace {

// The status a shell gives a program that a signal ended.
constexpr int kSignalStatusBase = 128;
constexpr mode_t kFileMode = 0644;
constexpr int kChildSetupFailed = 127;  // the child's status when it could not become the program

volatile sig_atomic_t received_stop = 0;
volatile sig_atomic_t running_group = 0;  // the process group run_program waits for; 0 for none

extern "C" void record_stop(int signal_number) {
    if (received_stop == 0) received_stop = signal_number;
    const pid_t group = static_cast<pid_t>(running_group);
    if (group > 0) kill(-group, SIGTERM);
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action{};
    action.sa_handler = record_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait returns, and the unit is stopped
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stop_signal() { return static_cast<int>(received_stop); }

namespace {

constexpr long kPollNanoseconds = 10'000'000;  // how often a running unit is looked at
constexpr double kNanosecondsPerSecond = 1e9;

double seconds_now() {
    struct timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / kNanosecondsPerSecond;
}

void pause_briefly() {
    const struct timespec pause{0, kPollNanoseconds};
    nanosleep(&pause, nullptr);
}

// The stop signals as the companion found them, not as it caught them.
void default_stop_signals() {
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGINT, &plain, nullptr);
    sigaction(SIGTERM, &plain, nullptr);
}

// In the child, between fork and exec: only async-signal-safe calls. Ends
// with the errno of what failed written to `report`.
[[noreturn]] void start_child(const char* program, char* const* argv, const char* out_path, const char* err_path,
                              pid_t parent, int report) {
    // A process group of its own: the unit that is stopped as a whole. Ended
    // with its parent; a parent that died before this line is seen by the
    // change of parent.
    if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
        _exit(kChildSetupFailed);
    }
    const int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    const int err = out < 0 ? -1 : open(err_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode);
    if (out >= 0 && err >= 0 && dup2(out, STDOUT_FILENO) >= 0 && dup2(err, STDERR_FILENO) >= 0) {
        default_stop_signals();
        execve(program, argv, environ);
    }
    const int failure = errno;
    ssize_t ignored = write(report, &failure, sizeof failure);
    (void)ignored;
    _exit(kChildSetupFailed);
}

// The watcher: a process of its own (outside the unit's group and this
// one's, so that a signal to either leaves it) that kills the unit when the
// companion dies. The companion holds the only write end of `alive`: a byte
// on it means the unit ended and there is nothing to do; the end of the
// file without one means the companion died.
[[noreturn]] void watch(pid_t group, int alive) {
    setpgid(0, 0);
    default_stop_signals();
    signal(SIGHUP, SIG_IGN);
    char done = 0;
    ssize_t got = 0;
    do {
        got = read(alive, &done, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) kill(-group, SIGKILL);
    _exit(0);
}

// Starts the watcher of `group`; the write end of its pipe in `alive`, -1
// when it could not be started (the program's PDEATHSIG still ends the
// program itself).
pid_t start_watcher(pid_t group, int& alive) {
    alive = -1;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[1]);
        watch(group, pipe_ends[0]);
    }
    close(pipe_ends[0]);
    if (pid < 0) {
        close(pipe_ends[1]);
        return -1;
    }
    alive = pipe_ends[1];
    return pid;
}

void stop_watcher(pid_t watcher, int alive) {
    if (watcher <= 0) return;
    const char done = 1;
    ssize_t ignored = write(alive, &done, 1);
    (void)ignored;
    close(alive);
    while (waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Kills what is left of the unit and reaps those of its processes that
// became this one's children.
void end_group(pid_t group) {
    kill(-group, SIGKILL);
    for (;;) {
        const pid_t ended = waitpid(-group, nullptr, 0);
        if (ended > 0) continue;
        if (ended < 0 && errno == EINTR) continue;
        break;
    }
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& out_path, const std::string& err_path, double timeout_seconds,
                       double kill_after_seconds) {
    ProgramRun run;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Orphans of the unit (a wrapper's children whose parent ended) become
    // this process's children rather than init's.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    // The child writes why it could not start to this pipe; exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        run.error = std::strerror(errno);
        return run;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        run.error = std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return run;
    }
    if (pid == 0) start_child(program.c_str(), argv.data(), out_path.c_str(), err_path.c_str(), parent, report[1]);
    // The group is made on both sides, so that it exists before either goes on.
    setpgid(pid, pid);
    close(report[1]);
    int failure = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        run.error = std::strerror(failure);
        return run;
    }
    run.started = true;
    int alive = -1;
    const pid_t watcher = start_watcher(pid, alive);
    running_group = static_cast<sig_atomic_t>(pid);
    // A stop request that came before the group was known.
    if (received_stop != 0) kill(-pid, SIGTERM);
    const double deadline = seconds_now() + timeout_seconds;
    double kill_at = 0.0;  // when the unit, asked to stop, is killed; 0 until it is asked
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) {
            run.error = std::strerror(errno);
            break;
        }
        const double now = seconds_now();
        if (kill_at == 0.0 && (received_stop != 0 || (timeout_seconds > 0.0 && now >= deadline))) {
            run.timed_out = received_stop == 0;
            kill(-pid, SIGTERM);
            kill_at = now + (kill_after_seconds > 0.0 ? kill_after_seconds : 0.0);
        }
        if (kill_at != 0.0 && now >= kill_at) kill(-pid, SIGKILL);
        pause_briefly();
    }
    running_group = 0;
    end_group(pid);
    stop_watcher(watcher, alive);
    if (!run.error.empty()) {
        run.started = false;
        return run;
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.status = kSignalStatusBase + WTERMSIG(status);
    return run;
}

std::string own_executable_path() {
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return "";
    return std::string(path.data(), static_cast<std::size_t>(n));
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    const std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        struct stat info{};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

const char* executable_suffix() { return ""; }

}  // namespace korvanex::platform
