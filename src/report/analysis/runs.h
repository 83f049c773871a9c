// Repeated runs of the benchmark: their summary, the agreement of their
// checksums, and the command's status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/record.h"
#include "parse/load.h"

namespace korvanex::report {

// One line per fault: a run whose AVX2 checksum differs from its own scalar
// checksum, and a buffer length over which runs gave different checksums.
std::vector<std::string> checksum_faults(const std::vector<RunRecord>& runs);

// The first kind for one run (`index` 0-based): its AVX2 checksums that
// differ from its scalar checksum.
std::vector<std::string> run_checksum_faults(std::size_t index, const Report& report);

// The second kind, from (buffer bytes, scalar checksum) pairs of any number
// of runs.
std::vector<std::string> differing_checksums(const std::vector<std::pair<std::uint64_t, std::int64_t>>& sums);

// kStatusOk when every run passed and the checksums agree; else
// kStatusCheckFailed. No run at all is a failure too.
int runs_status(const std::vector<RunRecord>& runs);

// The warnings about the runs' statistics: outliers, noisy figures, and runs
// over different buffer lengths.
std::vector<std::string> statistics_notes(const std::vector<RunRecord>& runs);

// One line per run, then per buffer length n, min, median, max, mean,
// standard deviation and spread of each figure, the notes on the statistics,
// then the checksum verdict.
void print_run_summary(std::FILE* out, const RunSet& set);

// The same summary as a Markdown document, for CI job summaries.
std::string summary_markdown(const RunSet& set);

}  // namespace korvanex::report
