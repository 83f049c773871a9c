// The commands the companion's remedies quote, in the form of the system the
// benchmark runs on: Linux's taskset and frequency governor, Windows's
// start /affinity and power plan. The one place that words them per system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace korvanex::report {

// korvanex-report run confined to `processors`: "taskset -c 0-3
// korvanex-report run", or on Windows "cmd /c start /b /wait /affinity F
// korvanex-report run" (the processors as a hexadecimal mask, which reaches
// processor 63; "<hex mask>" where they do not fit in one).
std::string pinned_run_command(platform::System system, const std::vector<std::uint32_t>& processors);

// What steadies the figures of runs that differ too much, as one list.
std::string steadier_runs_advice(platform::System system);

}  // namespace korvanex::report
