// Repeated runs of the benchmark: the spread of their figures and the
// agreement of their checksums.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "record.h"
#include "report.h"

namespace korvanex::report {

struct FigureStats {
    std::size_t count = 0;  // runs that printed the figure
    double min = 0.0;
    double median = 0.0;  // of an even count, the mean of the two middle values
    double max = 0.0;
    double spread_percent = 0.0;  // (max - min) / median, in percent
    bool spread_known = false;    // false when there is no value or the median is 0
};

FigureStats summarize(std::vector<double> values);

// One line per buffer length over which the runs' checksums differ.
std::vector<std::string> checksum_faults(const std::vector<RunRecord>& runs);

// The first failing run's status; 1 when every run passed but the checksums
// differ between runs; 0 otherwise.
int runs_status(const std::vector<RunRecord>& runs);

// One line per run, then min, median, max and spread of single GB/s, peak
// GB/s, scaling and arena ns/block, then the checksum verdict.
void print_run_summary(std::FILE* out, const std::vector<RunRecord>& runs);

}  // namespace korvanex::report
