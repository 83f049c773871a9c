// Warnings about a machine set up to give noisy figures. The checks are pure:
// they work on what platform::read_host_settings() read, and stay silent
// about whatever it could not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/record.h"
#include "platform/host_settings.h"
#include "platform/platform.h"

namespace korvanex::report {

// The remedies name the commands of `system`, the one the benchmark runs on.
std::vector<Warning> check_environment(const platform::HostSettings& settings, platform::System system);

// The smallest memory cgroup limit of the process's cgroups that lies below
// the machine's memory; 0 when there is none.
std::uint64_t memory_limit(const platform::HostSettings& settings);

}  // namespace korvanex::report
