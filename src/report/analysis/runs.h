// Repeated runs of the benchmark: their summary, the agreement of their
// checksums, and the command's status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/statistics.h"
#include "model/figures.h"
#include "model/record.h"
#include "parse/load.h"
#include "platform/platform.h"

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

// Why a record is not whole, one reason each: "interrupted by SIGINT or
// SIGTERM", "its soak stopped as interrupted", "run 2 is missing from the
// save folder"; empty for a whole record.
std::vector<std::string> partial_reasons(const RunSet& set);

// kStatusOk when every run passed and the checksums agree; else
// kStatusCheckFailed. No run at all is a failure too.
int runs_status(const std::vector<RunRecord>& runs);

// The warnings about the runs' statistics: outliers, noisy figures (with the
// remedies of `system`, the one the runs were made on), and runs over
// different buffer lengths.
std::vector<std::string> statistics_notes(const std::vector<RunRecord>& runs, platform::System system);

// The cells the summaries show, as text: a buffer length's name ("256.06
// MiB buffer (268500977 bytes)"), one figure's
// statistics, one run's figures, and the checksum verdict of runs without
// faults.
std::string buffer_name(const std::optional<std::uint64_t>& bytes);
struct StatCells {
    std::string n, min, median, max, mean, deviation, spread;
};
StatCells stat_cells(const FigureSummary& figure);
struct RunCells {
    std::string run, status, outcome, buffer;
    PerFigure<std::string> figures;
    std::string checksum, failure;
};
RunCells run_cells(const std::vector<RunRecord>& runs, std::size_t index);
std::string checksum_verdict(const std::vector<RunRecord>& runs);

}  // namespace korvanex::report
