// Markdown documents, for CI job summaries.
#pragma once

#include <string>

#include "analysis/baseline.h"
#include "analysis/fleet.h"
#include "model/record.h"
#include "platform/platform.h"

namespace korvanex::report {

// The counts, the hosts (worst first) and the groups as Markdown tables.
std::string fleet_to_markdown(const Fleet& fleet);

// A baseline verdict for --export-markdown: the outcome, the sides, one
// table row per figure, the noise note, the differences and failed runs.
std::string baseline_markdown(const BaselineVerdict& verdict);

// The summary of a host's runs (as print_run_summary prints it) as a
// Markdown document, for CI job summaries.
std::string summary_markdown(const RunSet& set, platform::System system);

}  // namespace korvanex::report
