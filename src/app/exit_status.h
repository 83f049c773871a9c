// The exit status of a run of korvanex: what its outcome was. The companion
// program reads statuses with this same enumeration.
#pragma once

namespace korvanex {

enum class ExitStatus : int {
    Pass = 0,
    Mismatch = 1,
    Avx2Unusable = 2,
    NoTestBuffer = 3,
    ThreadStartFailed = 4,  // the all-thread team of section [3] could not be started
    ReportNotWritten = 5,   // standard output could not be written: the report is lost
};

// A program that a signal ended has the status 128 + the signal's number, as
// a POSIX shell reports it.
constexpr int kSignalStatusBase = 128;

}  // namespace korvanex
