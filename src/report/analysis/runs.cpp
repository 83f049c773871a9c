/*
 * Turns a record's runs into the text cells, verdicts and notes that a summary prints, and decides
 * the command's status. Checksums are checked in two layers: run_checksum_faults compares each
 * run's AVX2 checksums with that run's own scalar checksum, and differing_checksums groups scalar
 * checksums by buffer length across runs. checksum_faults feeds both layers from the parsed runs
 * only, and runs_status fails on any of those faults or on any failed run. statistics_notes works
 * from group_statistics, one group per buffer length, so figures from different lengths never
 * share a note.
 */
#include "analysis/runs.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "analysis/advice.h"
#include "analysis/soak.h"
#include "analysis/statistics.h"
#include "model/status.h"

#include "model/format.h"
#include "model/text.h"
#include "model/version.h"

#include "model/run_outcome.h"

namespace korvanex::report {

// An empty length names the group of parsed runs that printed no buffer length; otherwise the
// header's example 268500977 bytes shows as "256.06 MiB buffer (268500977 bytes)".
std::string buffer_name(const std::optional<std::uint64_t>& bytes) {
    if (!bytes) return "runs that ended before the buffer";
    return format_number("%.2f MiB", static_cast<double>(*bytes) / kBytesPerMiB) + " buffer (" +
           std::to_string(*bytes) + " bytes)";
}

// Min, median, max and mean print in the figure's own format, or "-" with no values; deviation and
// spread need their own known flags, since summarize sets them only for two or more values and a
// nonzero mean or median.
StatCells stat_cells(const FigureSummary& f) {
    const FigureStats& s = f.stats;
    const char* format = f.figure->format;
    StatCells c;
    c.n = std::to_string(s.count);
    const bool any = s.count > 0;
    c.min = any ? format_number(format, s.min) : "-";
    c.median = any ? format_number(format, s.median) : "-";
    c.max = any ? format_number(format, s.max) : "-";
    c.mean = any ? format_number(format, s.mean) : "-";
    c.deviation = s.relative_deviation_known ? format_number("%.1f%%", s.relative_deviation_percent) : "-";
    c.spread = s.spread_known ? format_number("%.1f%%", s.spread_percent) : "-";
    return c;
}

// Run, status and failure are filled even for an unparsed run, which then stops at "unreadable"
// and leaves the buffer, figure and checksum cells empty; each figure cell reads its Report member
// through the figure table's pointer to member.
RunCells run_cells(const std::vector<RunRecord>& runs, std::size_t index) {
    const RunRecord& run = runs[index];
    const Report& r = run.report;
    RunCells c;
    c.run = std::to_string(index + 1);
    c.status = std::to_string(run.status);
    c.failure = run_failure(runs, index);
    if (!run.parsed) {
        c.outcome = "unreadable";
        return c;
    }
    c.outcome = outcome_name(r.outcome);
    c.buffer = r.buffer_bytes ? std::to_string(*r.buffer_bytes) : "-";
    for (const Figure& figure : figures()) c.figures[figure.index] = format_figure(r.*figure.field, figure.format);
    c.checksum = r.scalar_checksum ? std::to_string(*r.scalar_checksum) : "-";
    return c;
}

namespace {

// Only a scalar checksum counts; a run that printed only AVX2 checksums does not.
bool any_checksum(const std::vector<RunRecord>& runs) {
    for (const RunRecord& run : runs) {
        if (run.parsed && run.report.scalar_checksum) return true;
    }
    return false;
}

}  // namespace

// Checks no agreement itself: its second sentence holds only for runs that checksum_faults has
// already found free of faults.
std::string checksum_verdict(const std::vector<RunRecord>& runs) {
    if (!any_checksum(runs)) return "no run printed a checksum";
    return "every run over the same buffer length gave the same checksums";
}

// Without a scalar checksum there is nothing to compare against, so there is no fault, and an
// absent AVX2 checksum is skipped. Example: scalar 100, single 100, peak 101 gives one line,
// naming peak.
std::vector<std::string> run_checksum_faults(std::size_t index, const Report& r) {
    std::vector<std::string> faults;
    if (!r.scalar_checksum) return faults;
    const std::pair<const char*, const std::optional<std::int64_t>*> avx2[] = {{"single", &r.single_checksum},
                                                                               {"peak", &r.peak_checksum}};
    for (const auto& [name, sum] : avx2) {
        if (!*sum || **sum == *r.scalar_checksum) continue;
        faults.push_back("run " + std::to_string(index + 1) + ": the AVX2 " + name + " checksum " + std::to_string(**sum) +
                         " differs from the same run's scalar checksum " + std::to_string(*r.scalar_checksum));
    }
    return faults;
}

// The map and set keep lengths and checksums in ascending order and each checksum once: pairs
// (256, 7), (256, 5), (256, 7), (512, 9) give one line for 256 listing "5, 7", and none for 512.
std::vector<std::string> differing_checksums(const std::vector<std::pair<std::uint64_t, std::int64_t>>& sums) {
    std::map<std::uint64_t, std::set<std::int64_t>> by_length;
    for (const auto& [length, sum] : sums) by_length[length].insert(sum);
    std::vector<std::string> faults;
    for (const auto& [length, set] : by_length) {
        if (set.size() < 2) continue;
        std::string list;
        for (const std::int64_t c : set) list += (list.empty() ? "" : ", ") + std::to_string(c);
        faults.push_back("the scalar checksums over the same " + std::to_string(length) +
                         "-byte buffer differ between runs (" + list +
                         "): the pattern is the same in every run, so this is a possible hardware or memory fault");
    }
    return faults;
}

// Per-run faults come first, in run order, then the cross-run ones; a run without a buffer length
// or a scalar checksum adds no pair, so it cannot disagree with another.
std::vector<std::string> checksum_faults(const std::vector<RunRecord>& runs) {
    std::vector<std::string> faults;
    std::vector<std::pair<std::uint64_t, std::int64_t>> sums;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Report& r = runs[i].report;
        if (!runs[i].parsed) continue;
        for (std::string& fault : run_checksum_faults(i, r)) faults.push_back(std::move(fault));
        if (r.buffer_bytes && r.scalar_checksum) sums.emplace_back(*r.buffer_bytes, *r.scalar_checksum);
    }
    for (std::string& fault : differing_checksums(sums)) faults.push_back(std::move(fault));
    return faults;
}

// The soak's own interruption is added only when the set is not already interrupted, so one
// interruption gives one reason.
std::vector<std::string> partial_reasons(const RunSet& set) {
    std::vector<std::string> reasons;
    if (set.interrupted) reasons.push_back("interrupted by SIGINT or SIGTERM");
    if (set.soak && set.soak->stopped == "interrupted" && !set.interrupted) {
        reasons.push_back("its soak stopped as interrupted");
    }
    if (!set.missing_runs.empty()) {
        // "run 2", "runs 3-9": ranges keep a long gap short.
        reasons.push_back(run_list(set.missing_runs) + (set.missing_runs.size() == 1 ? " is" : " are") +
                          " missing from the save folder");
    }
    return reasons;
}

// An empty list fails instead of passing for lack of evidence; a failed run decides the status
// before any checksum is compared.
int runs_status(const std::vector<RunRecord>& runs) {
    if (runs.empty() || failed_runs(runs) > 0) return kStatusCheckFailed;
    return checksum_faults(runs).empty() ? kStatusOk : kStatusCheckFailed;
}

std::vector<std::string> statistics_notes(const std::vector<RunRecord>& runs, platform::System system) {
    std::vector<std::string> notes;
    const std::vector<BufferGroup> groups = group_statistics(runs);
    if (groups.size() > 1) {
        notes.push_back("the runs used " + std::to_string(groups.size()) +
                        " different buffer lengths: each has statistics of its own, never pooled");
    }
    for (const BufferGroup& g : groups) {
        // The buffer is named in a note only when there are several groups; with one group every
        // note is about the same length.
        const std::string where = groups.size() > 1 ? " (" + buffer_name(g.buffer_bytes) + ")" : "";
        for (const FigureSummary& f : g.figures) {
            // outlier_runs holds 1-based run numbers, mapped back from the positions of the values
            // that had the figure.
            if (!f.outlier_runs.empty()) {
                notes.push_back(std::string(f.figure->label) + where + ": statistical outliers in " + run_list(f.outlier_runs) +
                                "; they may come from other programs' activity or a changing clock");
            }
            // Decided on the deviation as printed: "5.0%" is not above 5 %.
            if (f.stats.relative_deviation_known &&
                as_printed(f.stats.relative_deviation_percent, 1) > kNoisyDeviationPercent) {
                // The advice text comes from the system the runs were made on, not the one making
                // the report.
                notes.push_back(std::string(f.figure->label) + where + ": the relative standard deviation is " +
                                format_number("%.1f%%", f.stats.relative_deviation_percent) + ", above " +
                                format_number("%.0f%%", kNoisyDeviationPercent) + ": " +
                                steadier_runs_advice(system));
            }
        }
    }
    return notes;
}

}  // namespace korvanex::report
