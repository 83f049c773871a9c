// A host's results as Prometheus metrics, in the text exposition format that
// node_exporter's textfile collector reads. docs/fleet.md lists the metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/fleet.h"
#include "model/figures.h"
#include "model/format.h"
#include "model/record.h"
#include "parse/load.h"

namespace korvanex::report {

// The metrics of one record; the figures are medians over its runs.
struct Metrics {
    std::string report;  // the value of a `report` label; empty for none
    PerFigure<std::optional<double>> figures;  // in the metrics' base units (Figure::metric_scale)
    std::optional<std::uint64_t> buffer_bytes;
    std::string result;  // one of kResults
    std::optional<bool> checksums_agree;  // empty when no run compared checksums
    std::optional<double> last_run_unix_seconds;  // when the last run ended
    std::optional<double> memory_total_bytes;     // the machine's installed memory
    std::optional<std::uint64_t> logical_processor_count;
    std::string version;
    std::string vendor;
    std::string signature;  // "family 6 model 158 stepping 10"
    std::string brand;      // the processor's brand string; empty from a plain report
    std::string logical_processors;
    std::string memory_total_gib;  // as the report prints it: "15.6"
};

// The values of the outcome gauge's `result` label: mismatch when any
// checksum disagreed, within a run or between runs; else pass when every run
// passed; else the first failing run's outcome (unreadable: its report could
// not be parsed).
extern const std::vector<std::string> kResults;

Metrics metrics_of(const RunSet& set);

// A fleet's verdicts: one sample per host (its verdict as a label), and each
// group's host count and medians.
std::string fleet_prometheus_text(const Fleet& fleet);

// `records` without those whose `report` label an earlier one has: the same
// series twice breaks a scrape, so the first is kept; `repeated` gets each
// label left out, once.
std::vector<Metrics> distinct_records(std::vector<Metrics> records, std::vector<std::string>& repeated);

// Every metric with its HELP and TYPE lines, then one sample per record.
// Records with a `report` label each get their own samples; a label that
// repeats keeps its first record's (distinct_records()).
std::string prometheus_text(std::vector<Metrics> records);

}  // namespace korvanex::report
