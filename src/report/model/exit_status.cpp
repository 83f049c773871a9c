/*
 * Turns an exit status into words when a signal ended the run: the signal number is the status
 * minus kFirstSignalStatus, named from a small switch where it has a name.
 */
#include "model/exit_status.h"

namespace korvanex::report {

namespace {

constexpr int kSigKill = 9;

const char* signal_name(int signal) {
    switch (signal) {
        case 1: return "SIGHUP";
        case 2: return "SIGINT";
        case 3: return "SIGQUIT";
        case 4: return "SIGILL";
        case 6: return "SIGABRT";
        case 7: return "SIGBUS";
        case 8: return "SIGFPE";
        case kSigKill: return "SIGKILL";
        case 11: return "SIGSEGV";
        case 13: return "SIGPIPE";
        case 14: return "SIGALRM";
        case 15: return "SIGTERM";
        default: return nullptr;
    }
}

}  // namespace

// Status kFirstSignalStatus itself is excluded, since it would give signal 0.
bool killed_by_signal(int status) { return status > kFirstSignalStatus; }

std::string killed_reason(int status, bool memory_limited) {
    const int signal = status - kFirstSignalStatus;
    std::string text = "killed by signal " + std::to_string(signal);
    if (const char* name = signal_name(signal)) text += std::string(" (") + name + ")";
    // Without `memory_limited` no hint is added, even for SIGKILL.
    if (signal == kSigKill && memory_limited) text += "; the memory limit may have been reached";
    return text;
}

}  // namespace korvanex::report
