// Reading the memory cgroup files of the process on Linux; implemented in
// platform_posix.cpp.
#pragma once

#include <string>
#include <vector>

#include "platform/cgroup_memory.h"

namespace korvanex::platform::cgroup {

// The memory controller's level of the process's cgroup and of each of its
// ancestors, innermost first, as the files below `root` give them:
// root + "/proc/self/cgroup", root + "/proc/self/mountinfo", and each level's
// folder under root. `root` is "" for the system's own files; a test passes a
// folder laid out like them. None where those files cannot be read; a level
// whose limit file cannot be read counts as without limit.
std::vector<LevelUse> read_memory_levels(const std::string& root);

}  // namespace korvanex::platform::cgroup
