// Markdown documents, for CI job summaries.
#pragma once

#include <string>

#include "analysis/fleet.h"

namespace korvanex::report {

// The counts, the hosts (worst first) and the groups as Markdown tables.
std::string fleet_to_markdown(const Fleet& fleet);

}  // namespace korvanex::report
