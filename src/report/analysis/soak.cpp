/*
 * Pure helpers for a time-budgeted soak: reading and printing durations, deciding whether to start
 * another run, and summing up the runs. After each run the loop asks soak_continues, which stops
 * at a failure unless keep_going is set, and otherwise asks start_another_run whether enough
 * budget is left. Elapsed time is the sum of the runs' own durations, not wall time. soak_progress
 * and progress_line give the live line, soak_record fixes why the soak stopped, and
 * soak_summary_lines reads that reason back and describes the first failing run.
 */
#include "analysis/soak.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>

#include "model/format.h"
#include "model/run_outcome.h"
#include "model/text.h"
#include "model/version.h"

namespace korvanex::report {

namespace {

constexpr double kSecondsPerMinute = 60.0;
constexpr double kSecondsPerHour = 3600.0;
constexpr double kHalf = 0.5;

}  // namespace

// Reads number and unit pairs from left to right and adds them up in seconds: "1h30m" is 3600 + 30
// * 60 = 5400. A bare number counts as seconds only when it is the whole text, so "90" is 90 and
// "1h30" is refused.
DurationResult parse_duration(std::string_view text) {
    DurationResult result;
    const std::string shown(text);
    if (text.empty()) {
        result.error = "an empty duration";
        return result;
    }
    double total = 0.0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) != 0 || text[i] == '.')) ++i;
        const std::string number(text.substr(start, i - start));
        // An empty number comes from a unit with no number before it, as in "h" or "1hm"; two dots
        // or a lone dot are refused before strtod sees them.
        if (number.empty() || number.find('.') != number.rfind('.') || number == ".") {
            result.error = "'" + shown + "' is not a duration such as 90s, 30m or 2h";
            return result;
        }
        double unit = 1.0;
        if (i < text.size()) {
            switch (text[i]) {
                case 's':
                    unit = 1.0;
                    break;
                case 'm':
                    unit = kSecondsPerMinute;
                    break;
                case 'h':
                    unit = kSecondsPerHour;
                    break;
                default:
                    result.error = "'" + shown + "' is not a duration such as 90s, 30m or 2h";
                    return result;
            }
            ++i;
        } else if (start != 0) {
            result.error = "'" + shown + "': a number after a unit needs its own unit";
            return result;
        }
        // The text is already checked, so strtod reads all of it; "5.m" is 5 minutes.
        total += std::strtod(number.c_str(), nullptr) * unit;
    }
    // Written as a negation so that any total that fails the comparison, such as "0s" or "0.0h",
    // is refused.
    if (!(total > 0.0)) {
        result.error = "'" + shown + "': the duration must be more than zero";
        return result;
    }
    // Negated as well, so an infinite total from a very long digit string fails here too.
    if (!(total <= kMaxDurationSeconds)) {
        result.error = "'" + shown + "': the duration must be at most 720h (30 days)";
        return result;
    }
    result.ok = true;
    result.seconds = total;
    return result;
}

// Negative seconds clamp to 0:00:00, and hours do not wrap into days: 90000 seconds prints as
// 25:00:00.
std::string format_duration(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::max(0.0, std::floor(seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
    return text;
}

// With a budget of 600 s and a mean run of 150 s: at 500 s elapsed, 100 > 75 starts another run;
// at 540 s, 60 < 75 stops. An overrun budget stops before the mean is taken.
bool start_another_run(double elapsed, double budget, const std::vector<double>& durations) {
    if (durations.empty()) return true;
    if (elapsed >= budget) return false;
    const double mean =
        std::accumulate(durations.begin(), durations.end(), 0.0) / static_cast<double>(durations.size());
    return budget - elapsed > kHalf * mean;
}

// Runs are checked in order and the first failure ends the soak unless keep_going is set;
// run_failure takes the whole list, not one run.
bool soak_continues(const std::vector<RunRecord>& runs, double budget, bool keep_going) {
    std::vector<double> durations;
    double elapsed = 0.0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!keep_going && !run_failure(runs, i).empty()) return false;
        durations.push_back(runs[i].duration_seconds);
        elapsed += runs[i].duration_seconds;
    }
    return start_another_run(elapsed, budget, durations);
}

// Only a parsed Mismatch run with a buffer length, not timed out, not ended by a signal and
// without a known checksum problem is compared with earlier runs; any other failure is just "run
// N: " and its failure.
std::string describe_failed_run(const std::vector<RunRecord>& runs, std::size_t index) {
    const RunRecord& run = runs.at(index);
    std::string text = "run " + std::to_string(index + 1) + ": " + run_failure(runs, index);
    const Report& r = run.report;
    // A checksum off the known answer names that answer already.
    if (!run.parsed || r.outcome != Outcome::Mismatch || !r.buffer_bytes || !run.timed_out_after.empty() ||
        ending_signal(run.status) != 0 || !known_checksum_problem(r).empty()) {
        return text;
    }

    // Every checksum that earlier runs over the same buffer length gave.
    std::map<std::int64_t, std::vector<std::size_t>> earlier;
    // The 1-based numbers of the earlier runs over this length that printed any checksum at all.
    std::set<std::size_t> earlier_runs;
    for (std::size_t i = 0; i < index; ++i) {
        const Report& e = runs[i].report;
        if (!runs[i].parsed || e.buffer_bytes != r.buffer_bytes) continue;
        for (const auto& c : {e.scalar_checksum, e.single_checksum, e.peak_checksum}) {
            if (!c) continue;
            std::vector<std::size_t>& where = earlier[*c];
            // A run that gave the same value as scalar and AVX2 checksum is listed only once under
            // it.
            if (where.empty() || where.back() != i + 1) where.push_back(i + 1);
            earlier_runs.insert(i + 1);
        }
    }
    const std::string buffer = std::to_string(*r.buffer_bytes) + "-byte buffer";
    if (earlier.empty()) return text + "; no earlier run used the same " + buffer;
    const std::vector<std::size_t> numbers(earlier_runs.begin(), earlier_runs.end());
    // Example: runs 1 and 2 gave only 42 in every checksum, and run 3's scalar checksum is 42 too,
    // so the text says that the earlier runs gave only that scalar checksum.
    if (earlier.size() == 1 && r.scalar_checksum && earlier.begin()->first == *r.scalar_checksum) {
        return text + "; earlier runs over the same " + buffer + " (" + run_list(numbers) +
               ") gave only the scalar checksum " + std::to_string(*r.scalar_checksum);
    }
    std::vector<std::string> seen;
    // Otherwise each earlier checksum is listed in ascending order with the runs that gave it.
    for (const auto& [checksum, where] : earlier) seen.push_back(std::to_string(checksum) + " in " + run_list(where));
    return text + "; the same " + buffer + " gave other checksums in earlier runs: " + join(seen, "; ");
}

// The last figures come from the last parsed run, so an unreadable final run keeps the earlier
// figures; they stay empty if no run was parsed.
SoakProgress soak_progress(const std::vector<RunRecord>& runs, double budget) {
    SoakProgress p;
    p.runs = runs.size();
    p.budget = budget;
    p.failures = failed_runs(runs);
    for (const RunRecord& run : runs) {
        p.elapsed += run.duration_seconds;
        if (run.parsed) {
            p.last_single_gbps = run.report.single_gbps;
            p.last_peak_gbps = run.report.peak_gbps;
        }
    }
    return p;
}

// The time left clamps at zero once runs overrun the budget; peak is called "last peak" only when
// no single figure comes before it.
std::string progress_line(const SoakProgress& p) {
    const double left = std::max(0.0, p.budget - p.elapsed);
    std::string line = "run " + std::to_string(p.runs) + ", " + format_duration(p.elapsed) + " elapsed, " +
                       format_duration(left) + " left, " + std::to_string(p.failures) + " failed";
    if (p.last_single_gbps) line += ", last single " + format_number("%.2f", *p.last_single_gbps) + " GB/s";
    if (p.last_peak_gbps)
        line += (p.last_single_gbps ? ", peak " : ", last peak ") + format_number("%.2f", *p.last_peak_gbps) + " GB/s";
    return line;
}

// An interruption outranks a failure, and a keep-going soak with failures still records "budget
// spent".
SoakRecord soak_record(const std::vector<RunRecord>& runs, double budget, bool keep_going, bool interrupted) {
    SoakRecord soak;
    soak.budget_seconds = budget;
    soak.keep_going = keep_going;
    for (const RunRecord& run : runs) soak.elapsed_seconds += run.duration_seconds;
    soak.stopped = interrupted                            ? "interrupted"
                   : !keep_going && failed_runs(runs) > 0 ? "first failure"
                                                          : "budget spent";
    return soak;
}

// Only the first failing run is described, because of the break; the note that the soak stopped
// there is added only when it stopped at the first failure.
std::vector<std::string> soak_summary_lines(const std::vector<RunRecord>& runs, const SoakRecord& soak) {
    const std::size_t failed = failed_runs(runs);
    std::vector<std::string> lines;
    lines.push_back(std::to_string(runs.size()) + " run" + (runs.size() == 1 ? "" : "s") + " in " +
                    format_duration(soak.elapsed_seconds) + " of a " + format_duration(soak.budget_seconds) +
                    " budget, " + std::to_string(failed) + " failed; stopped: " + soak.stopped +
                    (soak.stopped == "interrupted" ? ", the runs done so far are kept" : ""));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (run_failure(runs, i).empty()) continue;
        const bool stopped = soak.stopped == "first failure";
        lines.push_back(describe_failed_run(runs, i) +
                        (stopped ? "; the soak stopped there (--keep-going runs on)" : ""));
        break;
    }
    return lines;
}

}  // namespace korvanex::report
