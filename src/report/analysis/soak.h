// `run --duration`: whole runs repeated until a time budget is spent, and
// what to say about the runs that failed. Pure functions; the run loop calls
// them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/record.h"
#include "model/run_outcome.h"
#include "parse/load.h"

namespace korvanex::report {

struct DurationResult {
    bool ok = false;
    double seconds = 0.0;
    std::string error;
};

// The longest duration that --duration and --timeout take: 30 days.
constexpr double kMaxDurationSeconds = 30.0 * 24.0 * 3600.0;

// "90s", "30m", "2h", "1h30m", or a number of seconds; more than zero and at
// most kMaxDurationSeconds.
DurationResult parse_duration(std::string_view text);

// Seconds as "h:mm:ss", rounded down: 5025.7 is "1:23:45".
std::string format_duration(double seconds);

// Whether to start another run `elapsed` seconds into a budget of `budget`
// seconds, after runs that took `durations` seconds each. The first run
// always starts; a later one only while more than half of the mean run
// remains, so that the last run ends within about half a run of the budget.
bool start_another_run(double elapsed, double budget, const std::vector<double>& durations);

// The soak's one decision after `runs`: stop at the first run that did not
// pass (unless `keep_going`), else start_another_run() with the time the
// runs took so far.
bool soak_continues(const std::vector<RunRecord>& runs, double budget, bool keep_going);

// What the soak's summary says about run `index` (0-based) that failed:
// "run 3: " and its failure and, for a checksum mismatch, whether earlier
// runs over the same buffer length gave other checksums.
std::string describe_failed_run(const std::vector<RunRecord>& runs, std::size_t index);

struct SoakProgress {
    std::size_t runs = 0;      // done
    std::size_t failures = 0;  // runs that did not pass
    double elapsed = 0.0;      // seconds
    double budget = 0.0;
    std::optional<double> last_single_gbps;
    std::optional<double> last_peak_gbps;
};

// Where a soak stands after `runs`, with a budget of `budget` seconds.
SoakProgress soak_progress(const std::vector<RunRecord>& runs, double budget);

// "run 12, 0:14:03 elapsed, 0:15:57 left, 0 failed, last single 14.02 GB/s,
// peak 41.37 GB/s"
std::string progress_line(const SoakProgress& progress);

// Why a soak over `runs` stopped: "interrupted" when `interrupted`, else
// "first failure" when a run failed and not `keep_going`, else "budget
// spent"; with the time the runs took.
SoakRecord soak_record(const std::vector<RunRecord>& runs, double budget, bool keep_going, bool interrupted);

// The soak's last words: its runs, time and failures, why it stopped, and
// the first failing run described by describe_failed_run(). One line each,
// without "soak: " or a line feed; the Markdown export shows them too.
std::vector<std::string> soak_summary_lines(const std::vector<RunRecord>& runs, const SoakRecord& soak);

}  // namespace korvanex::report
