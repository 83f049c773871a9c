// Linux implementation of process.h.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace korvanex::platform {

namespace {

// The status a shell gives a program that a signal ended.
constexpr int kSignalStatusBase = 128;
constexpr mode_t kFileMode = 0644;

volatile sig_atomic_t received_stop = 0;
volatile sig_atomic_t running_child = 0;  // the pid run_program waits for; 0 for none

extern "C" void record_stop(int signal_number) {
    if (received_stop == 0) received_stop = signal_number;
    const pid_t child = static_cast<pid_t>(running_child);
    if (child > 0) kill(child, SIGTERM);
}

}  // namespace

void catch_stop_signals() {
    struct sigaction action{};
    action.sa_handler = record_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: waitpid returns, and the child is stopped
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stop_signal() { return static_cast<int>(received_stop); }

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& out_path, const std::string& err_path) {
    ProgramRun run;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     kFileMode);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     kFileMode);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        run.error = std::strerror(failed);
        return run;
    }
    run.started = true;
    running_child = static_cast<sig_atomic_t>(pid);
    // A stop request that came before the child's pid was known.
    if (received_stop != 0) kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            running_child = 0;
            run.error = std::strerror(errno);
            return run;
        }
    }
    running_child = 0;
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
