/*
 * Builds one side of a comparison from a set of runs. It groups the runs by buffer length and
 * keeps the first group. It starts from that group's first report, lowers the outcome to the worst
 * among the group's runs, and replaces each figure with the group's median. The min and max of the
 * single and peak figures are kept only when two or more runs gave them.
 */
#include "analysis/compare.h"

#include "analysis/runs.h"
#include "analysis/statistics.h"

namespace korvanex::report {

namespace {

// A larger rank is a worse outcome, so keeping the higher rank keeps the worst; Mismatch falls
// through to the final 3.
int outcome_rank(Outcome o) {
    switch (o) {
        case Outcome::Pass:
            return 0;
        case Outcome::Unsupported:
            return 1;
        case Outcome::Incomplete:
            return 2;
        case Outcome::Mismatch:
            break;
    }
    return 3;
}

}  // namespace

ComparedSide compared_side(const std::string& name, const RunSet& set) {
    ComparedSide side;
    side.name = name;
    side.runs = 0;
    side.partial = partial_reasons(set);
    const std::vector<BufferGroup> groups = group_statistics(set.runs);
    // With no groups the side keeps runs at 0 and a default report, with only its name and partial
    // reasons set.
    if (groups.empty()) return side;
    const BufferGroup& group = groups.front();
    side.runs = group.runs.size();
    // Run numbers in a group count from 1, hence the -1 when indexing set.runs.
    side.report = set.runs[group.runs.front() - 1].report;
    for (const std::size_t run : group.runs) {
        const Outcome o = set.runs[run - 1].report.outcome;
        if (outcome_rank(o) > outcome_rank(side.report.outcome)) side.report.outcome = o;
    }
    for (const FigureSummary& f : group.figures) {
        std::optional<double>& value = side.report.*(f.figure->field);
        // A figure no run gave is cleared rather than left at the first run's value.
        if (f.stats.count == 0) {
            value.reset();
            continue;
        }
        value = f.stats.median;
        if (f.stats.count < 2) continue;
        if (f.figure->field == &Report::single_gbps) side.single_range = FigureRange{f.stats.min, f.stats.max};
        if (f.figure->field == &Report::peak_gbps) side.peak_range = FigureRange{f.stats.min, f.stats.max};
    }
    return side;
}

}  // namespace korvanex::report
