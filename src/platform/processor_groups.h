// Processor groups: Windows gathers the logical processors of a machine with
// more than 64 of them into groups of at most 64, and a thread runs in one
// group at a time. Everything here works on a description of the machine and
// calls nothing; platform_win32.cpp reads the description from the system and
// hands it in, so the rules are the same, and tested the same, everywhere.
#pragma once

#include <cstdint>

namespace korvanex::platform::groups {

constexpr std::uint32_t kMaxGroups = 64;

// What the system reports about the machine's groups and the process.
struct Layout {
    std::uint32_t group_count = 0;          // active processor groups (the first kMaxGroups)
    std::uint64_t active[kMaxGroups] = {};  // the active processors of each group, one bit each
    bool mask_read = false;                 // the process affinity mask could be read
    std::uint64_t process_mask = 0;         // it: 0 while the process has threads in several groups
    std::uint32_t process_group = 0;        // the group that the process mask refers to
};

// True when the process may run on every group of a machine with several:
// its mask is the whole of its group, or 0 because its threads already run
// in several groups. A process restricted to part of its group (start
// /affinity, a job object) stays in that part.
bool spans_groups(const Layout& layout);

// Logical processors available to the process: with spans_groups, the active
// processors of every group; otherwise the processors of its mask. At least 1.
std::uint32_t processor_count(const Layout& layout);

// The count that sizes a team of one thread per logical processor:
// processor_count when the process spans groups (the OpenMP runtime sees one
// group only), otherwise `runtime_count`, the runtime's own count, unchanged.
std::int32_t team_processor_count(const Layout& layout, std::int32_t runtime_count);

// Where one thread of such a team runs.
struct Placement {
    bool place = false;        // false: the thread stays where the system put it
    std::uint32_t group = 0;
    std::uint64_t mask = 0;    // the group's active processors
};

// The group of thread `thread_index` of a team of `team_size`, when the
// process spans groups: the groups take consecutive shares of the team in
// proportion to their active processors (a team of one thread per processor
// puts as many threads in each group as it has processors).
Placement placement_for(const Layout& layout, std::uint32_t team_size, std::uint32_t thread_index);

}  // namespace korvanex::platform::groups
