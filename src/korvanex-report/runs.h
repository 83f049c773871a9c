// Repeated runs of the benchmark: their summary, the agreement of their
// checksums, and the command's status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "record.h"

namespace korvanex::report {

// One line per fault: a run whose AVX2 checksum differs from its own scalar
// checksum, and a buffer length over which runs gave different checksums.
std::vector<std::string> checksum_faults(const std::vector<RunRecord>& runs);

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

// One CSV row per run: run, status, duration, error, then the report's keys.
std::string runs_csv(const RunSet& set);

}  // namespace korvanex::report
