/*
 * Starts a child process with its standard output and error piped back, applies the options'
 * environment changes, limits, nice value and user switch between fork and exec, then reads both
 * pipes until they close or a deadline passes and records how the child ended. run_process builds
 * the argument array and resolves the user before fork, so the child only rearranges descriptors,
 * adjusts its settings and calls execvp, exiting with 127 if any required step fails. The other
 * helpers serve the tests around it: they locate the executable under test, split captured output
 * into lines, and search PATH. ProgramOthersCanRun yields a copy of a program in a folder other
 * users can enter, and that folder is removed when the object is destroyed.
 */
#include "run_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace korvanex::testing {

namespace {

// Each call reads at most one 64 KiB chunk instead of looping, so a busy stream cannot starve the
// other between polls. End of file or a hard error marks the stream closed, while EINTR and EAGAIN
// leave it open for the next poll.
void drain(int fd, std::string& into, bool& open) {
    char chunk[65536];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
        into.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        open = false;
    }
}

// Uses the monotonic clock, so moving the wall clock cannot shorten or stretch the deadline; for
// example 5 s and 250000000 ns give 5250.
long long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

ProcessResult run_process(const ProcessOptions& options) {
    ProcessResult result;
    // An empty argv returns the default result: started false, exit_code -1.
    if (options.argv.empty()) return result;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0) return result;
    // When the second pipe fails, both ends of the first are closed before returning.
    if (pipe(err_pipe) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }

    // Everything the child needs is prepared before fork.
    std::vector<char*> argv;
    // These pointers point into options.argv, whose strings must stay unchanged until execvp; the
    // const_cast is needed only because execvp takes char* const*.
    for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    uid_t uid = 0;
    gid_t gid = 0;
    // "#65534" sets both uid and gid to 65534 without any account lookup.
    if (!options.user.empty() && options.user[0] == '#') {
        uid = static_cast<uid_t>(std::stoul(options.user.substr(1)));
        gid = static_cast<gid_t>(uid);
    } else if (!options.user.empty()) {
        const passwd* entry = getpwnam(options.user.c_str());
        // An unknown user name returns before fork, so started stays false.
        if (entry == nullptr) return result;
        uid = entry->pw_uid;
        gid = entry->pw_gid;
    }

    const pid_t pid = fork();
    if (pid < 0) return result;
    // In the child, the pipe write ends become stdout and stderr and all four original pipe
    // descriptors are closed; otherwise the parent's reads could not reach end of file once the
    // child exits.
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        // Standard input comes from /dev/null, so the child can never block waiting on the test
        // runner's input.
        const int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        for (const std::string& name : options.unset_env) unsetenv(name.c_str());
        // putenv stores the pointer itself, which stays valid because the child's copy of options
        // lives until exec.
        for (const std::string& entry : options.set_env) putenv(const_cast<char*>(entry.c_str()));
        // Both soft and hard limits get the same value, so the program cannot raise them again;
        // failures of setrlimit are not checked.
        if (options.address_space_limit != 0) {
            rlimit limit{};
            limit.rlim_cur = options.address_space_limit;
            limit.rlim_max = options.address_space_limit;
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.process_limit != 0) {
            rlimit limit{};
            limit.rlim_cur = options.process_limit;
            limit.rlim_max = options.process_limit;
            setrlimit(RLIMIT_NPROC, &limit);
        }
        // The nice value is set while still the starting user, because after setuid an
        // unprivileged process would be refused a lower value.
        if (options.set_nice && setpriority(PRIO_PROCESS, 0, options.nice) != 0) _exit(127);
        // Supplementary groups are cleared and the gid set before the uid, because once setuid
        // drops root the process may no longer change its groups.
        if (!options.user.empty() && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    result.started = true;
    // The parent closes its write ends; while any copy stays open, read would never return 0.
    close(out_pipe[1]);
    close(err_pipe[1]);

    bool out_open = true;
    bool err_open = true;
    // The deadline is fixed once; the default 600 seconds gives 600000 ms.
    const long long deadline = now_ms() + static_cast<long long>(options.timeout_seconds) * 1000;
    while (out_open || err_open) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        const long long left = deadline - now_ms();
        // On timeout the child is killed and reading stops, so output still in the pipes is not
        // collected.
        if (left <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        // Each poll waits at most one second, so the deadline is rechecked at least that often;
        // for example 2500 ms left waits 1000.
        const int ready = poll(fds, 2, static_cast<int>(left > 1000 ? 1000 : left));
        // After EINTR the revents are zero, so the loop simply polls again; any other poll error
        // ends reading.
        if (ready < 0 && errno != EINTR) break;
        // POLLHUP and POLLERR also lead to drain, where read returns 0 or fails and marks the
        // stream closed; without this a hung-up pipe would keep the loop running until the
        // deadline.
        if (out_open && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(out_pipe[0], result.out, out_open);
        if (err_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(err_pipe[0], result.err, err_open);
    }
    close(out_pipe[0]);
    close(err_pipe[0]);

    int status = 0;
    // Retries on EINTR and blocks until the child ends, which after SIGKILL comes promptly.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only one of these holds, so the other field keeps its default (-1 or 0).
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
    // Exit code 127 with nothing on stdout counts as a failed start, which also covers a program
    // that itself exits 127 silently.
    if (result.exit_code == 127 && result.out.empty()) result.started = false;
    return result;
}

std::string korvanex_path() { return KORVANEX_EXE; }

// Uses default options: 600-second timeout, no limits, same user and environment.
ProcessResult run_korvanex(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.argv.push_back(korvanex_path());
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return run_process(options);
}

// "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Starts at the folder holding path and walks up to the root, overwriting the match each time, so
// the folder without the others-execute bit that lies nearest the root is returned: for
// /root/src/bin/prog with /root at mode 700 the result is /root. Folders that stat cannot read are
// passed over.
std::string folder_closed_to_others(const std::string& path) {
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::absolute(path, ignored).parent_path();
    std::string closed;
    while (true) {
        struct stat info {};
        if (stat(folder.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0) closed = folder.string();
        if (folder == folder.root_path() || folder.empty()) break;
        folder = folder.parent_path();
    }
    return closed;
}

// folder_ is set as soon as the folder exists, so the destructor removes it even after a later
// failure. On any failure path_ stays empty and reason_ explains why.
ProgramOthersCanRun::ProgramOthersCanRun(const std::string& path) {
    if (folder_closed_to_others(path).empty()) {
        path_ = path;
        return;
    }
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = ((error ? std::filesystem::path("/tmp") : base) / "korvanex-test-program-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        reason_ = "cannot make a folder for a copy of " + path + ": " + std::strerror(errno);
        return;
    }
    folder_ = pattern;
    const std::filesystem::path copy = std::filesystem::path(folder_) / std::filesystem::path(path).filename();
    // mkdtemp creates its folder with mode 0700, so both it and the copy are set to 0755 for other
    // users to enter and run.
    if (chmod(folder_.c_str(), 0755) != 0 || !std::filesystem::copy_file(path, copy, error) ||
        chmod(copy.c_str(), 0755) != 0) {
        reason_ = "cannot copy " + path + " to " + copy.string() + (error ? ": " + error.message() : "");
        return;
    }
    // Checked again because the temporary base may itself lie under a folder closed to others.
    if (const std::string closed = folder_closed_to_others(copy.string()); !closed.empty()) {
        reason_ = "the temporary folder's " + closed + " is closed to other users too";
        return;
    }
    path_ = copy.string();
}

ProgramOthersCanRun::~ProgramOthersCanRun() {
    std::error_code ignored;
    // Nothing is removed when the original path was usable, since folder_ is then empty; removal
    // errors are ignored.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

// Splits PATH on ':'; the <= bound also tries a trailing empty entry, so "/usr/bin:" checks
// /usr/bin/prog and then /prog. access checks the candidate with the real user's permissions.
bool program_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace korvanex::testing
