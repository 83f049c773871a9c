/*
 * Explains in one phrase why a run failed, working from its timeout, exit status, report and
 * checksums; it also maps outcomes to exit statuses and counts the failed runs of a list, where an
 * empty explanation means the run passed.
 */
#include "model/run_outcome.h"

#include <vector>

#include "app/exit_status.h"
#include "model/format.h"

namespace korvanex::report {

namespace {

const char* signal_name(int signal_number) {
    // The numbers of Linux on x86-64, which the runs' statuses come from.
    static const char* const kNames[] = {nullptr,   "SIGHUP",  "SIGINT",  "SIGQUIT", "SIGILL",  "SIGTRAP",
                                         "SIGABRT", "SIGBUS",  "SIGFPE",  "SIGKILL", "SIGUSR1", "SIGSEGV",
                                         "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM"};
    constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
    // The index is the signal number, so 0, negatives and numbers past SIGTERM get no name.
    return signal_number > 0 && signal_number < kCount ? kNames[signal_number] : nullptr;
}

int status_of(ExitStatus status) { return static_cast<int>(status); }

}  // namespace

bool run_passed(const RunRecord& run) {
    // Stricter than the report alone: a timed-out run, or one whose scalar checksum differs from
    // the known sum, fails even with a Pass outcome and status.
    return run.status == status_of(ExitStatus::Pass) && run.timed_out_after.empty() && run.parsed &&
           run.report.outcome == Outcome::Pass && known_checksum_problem(run.report).empty();
}

std::string known_checksum_problem(const Report& r) {
    // Reads the known_checksum field set when the report was read in; when any of the three values
    // is absent, no problem is reported.
    if (!r.buffer_bytes || !r.scalar_checksum || !r.known_checksum || *r.scalar_checksum == *r.known_checksum) {
        return "";
    }
    return "checksum " + std::to_string(*r.scalar_checksum) + " where every " + std::to_string(*r.buffer_bytes) +
           "-byte buffer sums to " + std::to_string(*r.known_checksum) +
           ": the buffer changed after it was filled (a memory fault), or the report was altered";
}

// Maps outcomes to the benchmark's own exit statuses; an out-of-range value falls through to
// NoTestBuffer, as Incomplete does.
int outcome_status(Outcome outcome) {
    switch (outcome) {
        case Outcome::Pass:
            return status_of(ExitStatus::Pass);
        case Outcome::Mismatch:
            return status_of(ExitStatus::Mismatch);
        case Outcome::Unsupported:
            return status_of(ExitStatus::Avx2Unusable);
        case Outcome::Incomplete:
            break;
    }
    return status_of(ExitStatus::NoTestBuffer);
}

// 0 means no signal; a status equal to the base also gives 0.
int ending_signal(int status) { return status > kSignalStatusBase ? status - kSignalStatusBase : 0; }

std::string killed_by_signal(int signal_number) {
    std::string text = "killed by signal " + std::to_string(signal_number);
    if (const char* name = signal_name(signal_number)) text += std::string(" (") + name + ")";
    return text;
}

std::string run_failure(const std::vector<RunRecord>& runs, std::size_t index) {
    // at() throws std::out_of_range for an index past the end.
    const RunRecord& run = runs.at(index);
    // A timeout is checked first, so a timed-out run is described by its timeout even if a signal
    // also ended it.
    if (!run.timed_out_after.empty()) return "timed out after " + run.timed_out_after;
    if (const int signal_number = ending_signal(run.status); signal_number != 0) return killed_by_signal(signal_number);
    const std::string status = " (status " + std::to_string(run.status) + ")";
    // Whatever reached the reader, the benchmark could not write the rest.
    if (run.status == status_of(ExitStatus::ReportNotWritten)) return "the report could not be written" + status;
    if (!run.parsed) return "unreadable report" + status + ": " + run.error;
    const Report& r = run.report;
    // A known-checksum difference is reported ahead of the outcome, so it shows even when the
    // report said pass.
    if (std::string off = known_checksum_problem(r); !off.empty()) return off;
    switch (r.outcome) {
        case Outcome::Mismatch: {
            std::vector<std::string> differing;
            // Only the AVX2 checksums that are present and differ from the scalar one are listed;
            // when none differ, the mismatch is reported without figures.
            if (r.single_checksum && r.single_checksum != r.scalar_checksum) {
                differing.push_back("AVX2 single " + std::to_string(*r.single_checksum));
            }
            if (r.peak_checksum && r.peak_checksum != r.scalar_checksum) {
                differing.push_back("AVX2 peak " + std::to_string(*r.peak_checksum));
            }
            if (differing.empty()) return "checksum mismatch" + status;
            return "checksum mismatch: " + join(differing, ", ") + ", scalar " +
                   (r.scalar_checksum ? std::to_string(*r.scalar_checksum) : "-");
        }
        case Outcome::Unsupported:
            return "AVX2 is not usable" + status;
        case Outcome::Incomplete:
            // NoTestBuffer reads as "no test buffer" only when the report has no buffer size;
            // otherwise it falls to the general text.
            if (run.status == status_of(ExitStatus::NoTestBuffer) && !r.buffer_bytes) return "no test buffer" + status;
            if (run.status == status_of(ExitStatus::ThreadStartFailed)) {
                return "the all-thread team could not start" + status;
            }
            return "incomplete report" + status;
        case Outcome::Pass:
            break;
    }
    // A passing report with a non-Pass status still fails; only a Pass status with a passing
    // report gives the empty string.
    if (run.status != status_of(ExitStatus::Pass)) {
        return "exit status " + std::to_string(run.status) + " after a passing report";
    }
    return "";
}

std::size_t failed_runs(const std::vector<RunRecord>& runs) {
    std::size_t failed = 0;
    // A run counts as failed exactly when run_failure gives non-empty text.
    for (std::size_t i = 0; i < runs.size(); ++i) failed += run_failure(runs, i).empty() ? 0U : 1U;
    return failed;
}

}  // namespace korvanex::report
