/*
 * Summarizes repeated benchmark runs. print_run_summary writes one row per run, then the min,
 * median, max and spread of each figure in kFigures, then a checksum verdict. Each kFigures entry
 * pairs a label and a print format with a pointer to a Report field, so one loop serves every
 * figure. checksum_faults pools checksums by buffer length, and runs_status consults it only after
 * every run's own status was zero. Runs whose report did not parse are left out of the statistics
 * and the checksum pools.
 */
#include "runs.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace korvanex::report {

namespace {

constexpr double kPercent = 100.0;

struct Figure {
    const char* name;
    // A pointer to member, read as run.report.*field, so one loop reads the same figure from each
    // report.
    std::optional<double> Report::*field;
    const char* format;  // as the report prints it
};

const Figure kFigures[] = {
    {"single GB/s", &Report::single_gbps, "%.2f"},
    {"peak GB/s", &Report::peak_gbps, "%.2f"},
    {"scaling", &Report::scaling, "%.2f"},
    {"arena ns/block", &Report::arena_ns_per_block, "%.3f"},
};

}  // namespace

// Takes the values by copy because it sorts them. Example: {3, 1, 2, 4} sorts to {1, 2, 3, 4}; the
// count is even, so the median is (2 + 3) / 2 = 2.5 and the spread is (4 - 1) / 2.5 * 100 = 120%.
// A median of 0 leaves the spread unknown rather than dividing by zero.
FigureStats summarize(std::vector<double> values) {
    FigureStats s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    const std::size_t mid = values.size() / 2;
    s.median = values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
    s.spread_known = s.median != 0.0;
    if (s.spread_known) s.spread_percent = (s.max - s.min) / s.median * kPercent;
    return s;
}

// All three checksums of a run go into one set per buffer length, so a set with two or more values
// is a disagreement, whether it lies between runs or within one. Example: runs over 4096 bytes
// with sums 7, 7, 7 and 7, 7, 9 give {7, 9} and one fault listing "7, 9". The map orders the
// faults by length.
std::vector<std::string> checksum_faults(const std::vector<RunRecord>& runs) {
    std::map<std::uint64_t, std::set<std::int64_t>> by_length;
    for (const RunRecord& run : runs) {
        const Report& r = run.report;
        if (!run.parsed || !r.buffer_bytes) continue;
        std::set<std::int64_t>& seen = by_length[*r.buffer_bytes];
        for (const auto& c : {r.scalar_checksum, r.single_checksum, r.peak_checksum}) {
            if (c) seen.insert(*c);
        }
    }
    std::vector<std::string> faults;
    for (const auto& [length, sums] : by_length) {
        if (sums.size() < 2) continue;
        std::string list;
        for (const std::int64_t c : sums) list += (list.empty() ? "" : ", ") + std::to_string(c);
        faults.push_back("checksums over the same " + std::to_string(length) + "-byte buffer differ between runs (" +
                         list + "): the pattern is the same in every run, so this is a possible hardware or "
                         "memory fault");
    }
    return faults;
}

// The first nonzero status in run order is returned as it is; the checksums decide only when every
// run exited with 0.
int runs_status(const std::vector<RunRecord>& runs) {
    for (const RunRecord& run : runs) {
        if (run.status != 0) return run.status;
    }
    return checksum_faults(runs).empty() ? 0 : 1;
}

void print_run_summary(std::FILE* out, const std::vector<RunRecord>& runs) {
    std::fprintf(out, "%-4s %-7s %-12s %14s %12s %12s %8s %15s %16s\n", "run", "status", "outcome", "buffer bytes",
                 "single GB/s", "peak GB/s", "scaling", "arena ns/block", "scalar checksum");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunRecord& run = runs[i];
        const Report& r = run.report;
        if (!run.parsed) {
            std::fprintf(out, "%-4zu %-7d %-12s %s\n", i + 1, run.status, "unreadable", run.error.c_str());
            continue;
        }
        // The c_str() pointers of the temporary strings stay valid until this fprintf returns.
        std::fprintf(out, "%-4zu %-7d %-12s %14s %12s %12s %8s %15s %16s\n", i + 1, run.status,
                     outcome_name(r.outcome), r.buffer_bytes ? std::to_string(*r.buffer_bytes).c_str() : "-",
                     format_figure(r.single_gbps, "%.2f").c_str(), format_figure(r.peak_gbps, "%.2f").c_str(),
                     format_figure(r.scaling, "%.2f").c_str(), format_figure(r.arena_ns_per_block, "%.3f").c_str(),
                     r.scalar_checksum ? std::to_string(*r.scalar_checksum).c_str() : "-");
    }
    std::fprintf(out, "\n%-15s %4s %10s %10s %10s %9s\n", "figure", "n", "min", "median", "max", "spread");
    for (const Figure& f : kFigures) {
        std::vector<double> values;
        for (const RunRecord& run : runs) {
            // n for a figure counts only the parsed runs that print it, so it can be below the
            // number of runs.
            const std::optional<double>& v = run.report.*f.field;
            if (run.parsed && v) values.push_back(*v);
        }
        const FigureStats s = summarize(values);
        if (s.count == 0) {
            std::fprintf(out, "%-15s %4zu %10s %10s %10s %9s\n", f.name, s.count, "-", "-", "-", "-");
            continue;
        }
        const std::string spread = s.spread_known ? format_number("%.1f%%", s.spread_percent) : "-";
        std::fprintf(out, "%-15s %4zu %10s %10s %10s %9s\n", f.name, s.count, format_number(f.format, s.min).c_str(),
                     format_number(f.format, s.median).c_str(), format_number(f.format, s.max).c_str(), spread.c_str());
    }
    const std::vector<std::string> faults = checksum_faults(runs);
    std::fprintf(out, "\n");
    if (faults.empty()) {
        std::fprintf(out, "checksums: every run over the same buffer length gave the same checksums\n");
    }
    for (const std::string& fault : faults) std::fprintf(out, "checksums: %s\n", fault.c_str());
}

}  // namespace korvanex::report
