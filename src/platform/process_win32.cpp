// Windows implementation of process.h.
#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/utf16_win32.h"

namespace korvanex::platform {

namespace {

constexpr DWORD kLongPath = 32768;

// One argument quoted the way the C runtime splits a command line back.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

HANDLE inheritable_file(const std::string& path) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    return CreateFileW(utf16_of(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string last_error_text() { return "Windows error " + std::to_string(GetLastError()); }

// The job that every program started here runs in: when this process ends,
// however it ends, the last handle to the job closes and the job's programs
// are killed with it.
HANDLE kill_on_close_job() {
    static const HANDLE job = [] {
        const HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr) return made;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE{nullptr};
        }
        return made;
    }();
    return job;
}

constexpr double kMillisecondsPerSecond = 1000.0;
constexpr UINT kKilledStatus = 128 + 9;  // as a POSIX shell reports SIGKILL

}  // namespace

namespace {

volatile LONG received_stop = 0;

BOOL WINAPI record_stop(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    // The console delivers the event to the child as well; run_program ends
    // the job if that does not end it.
    InterlockedCompareExchange(&received_stop, event == CTRL_C_EVENT ? 2 : 15, 0);
    return TRUE;
}

constexpr DWORD kPollMilliseconds = 10;  // how often a running job is looked at

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& out_path, const std::string& err_path, double timeout_seconds,
                       double /*kill_after_seconds: Windows has no request to stop, the job is ended at once*/) {
    ProgramRun run;
    std::wstring command = quoted(utf16_of(program));
    for (const std::string& a : args) command += L" " + quoted(utf16_of(a));

    const HANDLE out = inheritable_file(out_path);
    const HANDLE err = inheritable_file(err_path);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
        run.error = "cannot create the output files: " + last_error_text();
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
        return run;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Started suspended, so that it is in the job before it runs a single
    // instruction.
    const BOOL created = CreateProcessW(utf16_of(program).c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    if (!created) run.error = last_error_text();
    CloseHandle(out);
    CloseHandle(err);
    if (!created) return run;
    const HANDLE job = kill_on_close_job();
    if (job == nullptr || !AssignProcessToJobObject(job, process.hProcess)) {
        run.error = "cannot put the program in a job object: " + last_error_text();
        TerminateProcess(process.hProcess, kKilledStatus);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return run;
    }
    ResumeThread(process.hThread);
    run.started = true;
    // The program and what it starts are the job's processes: a timeout or
    // a stop request ends them all.
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(timeout_seconds > 0.0 ? timeout_seconds * kMillisecondsPerSecond : 0.0);
    while (WaitForSingleObject(process.hProcess, kPollMilliseconds) == WAIT_TIMEOUT) {
        const bool late = timeout_seconds > 0.0 && GetTickCount64() >= deadline;
        if (!late && received_stop == 0) continue;
        run.timed_out = received_stop == 0;
        TerminateJobObject(job, kKilledStatus);
        WaitForSingleObject(process.hProcess, INFINITE);
        break;
    }
    // What is left of the job when the program itself ended goes with it.
    TerminateJobObject(job, kKilledStatus);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    run.status = static_cast<int>(status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

void catch_stop_signals() { SetConsoleCtrlHandler(record_stop, TRUE); }

int stop_signal() { return static_cast<int>(received_stop); }

std::string own_executable_path() {
    std::wstring path(kLongPath, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), kLongPath);
    if (n == 0 || n >= kLongPath) return "";
    path.resize(n);
    return utf8_of(path);
}

std::string find_on_path(const std::string& name) {
    std::wstring path(kLongPath, L'\0');
    const DWORD n = SearchPathW(nullptr, utf16_of(name).c_str(), nullptr, kLongPath, path.data(), nullptr);
    if (n == 0 || n >= kLongPath) return "";
    path.resize(n);
    return utf8_of(path);
}

const char* executable_suffix() { return ".exe"; }

}  // namespace korvanex::platform
