#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "report_lines.h"
#include "run_process.h"
#include "sanitizer.h"

namespace korvanex::testing {
namespace {

// Everything still readable from the non-blocking descriptor `fd`.
std::string drain(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
    return text;
}

// A --normal run of the program with its standard output on `out_fd` and
// SIGPIPE ignored, as a shell with `trap '' PIPE` leaves it.
struct WriteRun {
    std::string err;
    int exit_code = -1;
    int term_signal = 0;
};

WriteRun run_with_output(int out_fd) {
    WriteRun run;
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return run;
    const std::string program = korvanex_path();
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_IGN);
        dup2(out_fd, 1);
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        execl(program.c_str(), program.c_str(), "--normal", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err_pipe[1]);
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(err_pipe[0], chunk, sizeof chunk)) > 0) run.err.append(chunk, static_cast<std::size_t>(got));
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.term_signal = WTERMSIG(status);
    return run;
}

// A report that cannot be written is not a pass: the program says so in one
// line and ends with a status of its own.
TEST(ReportOutput, AReportThatCannotBeWrittenEndsWithStatus5) {
    struct Case {
        const char* what;
        const char* reason;
    };
    const Case cases[] = {
        {"a full device", "No space left on device"},
        {"a pipe whose reader has gone", "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int out_fd = -1;
        int closed_pipe[2] = {-1, -1};
        if (std::string(c.what) == "a full device") {
            out_fd = open("/dev/full", O_WRONLY);
            if (out_fd < 0) {
                ADD_FAILURE() << "/dev/full cannot be opened: " << std::strerror(errno);
                continue;
            }
        } else {
            ASSERT_EQ(pipe(closed_pipe), 0);
            close(closed_pipe[0]);
            out_fd = closed_pipe[1];
        }
        const WriteRun run = run_with_output(out_fd);
        close(out_fd);
        EXPECT_EQ(run.term_signal, 0);
        EXPECT_EQ(run.err, std::string("korvanex: cannot write the report: ") + c.reason + "\n");
        EXPECT_EQ(run.exit_code, 5);
    }
}

// Each flush is one write of the program's standard output. The run is
// traced and stopped at every write it makes there; at each stop the pipe
// holds exactly what the writes before it sent, whatever the machine's speed.
// Each section must be whole in the pipe before the next one's first write.
TEST(ReportOutput, APipedRunShowsEachSectionAsItIsMade) {
    if (built_with_address_sanitizer()) {
        GTEST_SKIP() << "LeakSanitizer stops the program's threads by tracing them, which a traced program cannot";
    }
    int out_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    ASSERT_EQ(fcntl(out_pipe[0], F_SETFL, O_NONBLOCK), 0);
    const std::string program = korvanex_path();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        close(out_pipe[0]);
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
        raise(SIGSTOP);
        execl(program.c_str(), program.c_str(), "--normal", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out_pipe[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 126) GTEST_SKIP() << "this system does not let a test trace its child";
    ASSERT_TRUE(WIFSTOPPED(status));
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);

    // What the pipe held at each stop before a write of standard output
    // (the pieces that had arrived since the stop before), and what came
    // after the last.
    std::vector<std::string> pieces;
    bool entering = true;
    while (true) {
        ASSERT_EQ(ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr), 0);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!(WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80))) continue;
        user_regs_struct regs{};
        ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        const bool write_to_output = (regs.orig_rax == SYS_write || regs.orig_rax == SYS_writev) && regs.rdi == 1;
        if (entering && write_to_output) pieces.push_back(drain(out_pipe[0]));
        entering = !entering;
    }
    pieces.push_back(drain(out_pipe[0]));
    close(out_pipe[0]);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), completed_status());

    std::string report;
    std::vector<std::size_t> ends;  // where the pipe's text stood at each stop
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        report += pieces[i];
        ends.push_back(report.size());
    }
    EXPECT_EQ(pieces.front(), "") << "written before the first write";
    expect_lines(report, expected_report(normal_run_shape()));
    // The last line of the title block, of the header and of each section.
    const bool avx2 = host_avx2_usable();
    const char* const section_ends[] = {"    priority           ",
                                        "    buffer policy      ",
                                        "    AVX-512F           ",
                                        " ns/block, ",
                                        avx2 ? "    pass wall time     " : "    throughput         ",
                                        avx2 ? "RESULT: PASS\n" : "    invariant          UNSUPPORTED\n"};
    for (const char* last_line : section_ends) {
        const std::size_t at = report.find(last_line);
        ASSERT_NE(at, std::string::npos) << last_line;
        const std::size_t line_end = report.find('\n', at + std::strlen(last_line) - 1) + 1;
        // The header and sections [1] to [3] end with an empty line.
        const std::size_t end = report.compare(line_end, 1, "\n") == 0 ? line_end + 1 : line_end;
        bool shown = false;
        for (const std::size_t e : ends) shown = shown || e == end;
        EXPECT_TRUE(shown) << "not written on its own: the part that ends with the line of \"" << last_line << "\"";
    }
}

}  // namespace
}  // namespace korvanex::testing
