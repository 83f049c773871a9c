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
    // The groups the process may use, one bit each (bit g: group g), as far
    // as the system says.
    std::uint64_t job_groups = 0;              // a job object's groups; 0: no job, or it names none
    std::uint64_t job_masks[kMaxGroups] = {};  // the job's processors in each of them; 0: the whole group
    std::uint64_t affinity_groups = 0;         // the process's group affinity; 0: not read
    // Processes span every group unless something restricts them (Windows 11,
    // Windows Server 2022 and later): a group affinity of one group is then a
    // restriction (start /affinity). Before, every process starts in one
    // group, and one group tells nothing.
    bool spans_by_default = false;
};

// The processors of group `group` that the process may use (0: none): those
// of a job's groups where a job names groups; otherwise those of the groups
// in the process's group affinity where it names several, or one on a system
// whose processes span groups by default; otherwise every active processor.
std::uint64_t usable_processors(const Layout& layout, std::uint32_t group);

// True when the process may run on several groups of a machine with several:
// its mask is all of its group that it may use, or 0 because its threads
// already run in several groups, and at least two groups have processors it
// may use. A
// process restricted to part of its group (start /affinity, a job object)
// stays in that part.
bool spans_groups(const Layout& layout);

// Logical processors available to the process: with spans_groups, the
// processors it may use in every group; otherwise the processors of its mask.
// At least 1.
std::uint32_t processor_count(const Layout& layout);

// The count that sizes a team of one thread per logical processor:
// processor_count when the process spans groups (the OpenMP runtime sees one
// group only), otherwise `runtime_count`, the runtime's own count, unchanged.
std::int32_t team_processor_count(const Layout& layout, std::int32_t runtime_count);

// Where one thread of such a team runs.
struct Placement {
    bool place = false;        // false: the thread stays where the system put it
    std::uint32_t group = 0;
    std::uint64_t mask = 0;    // the group's processors that the process may use
};

// The group of thread `thread_index` of a team of `team_size`, when the
// process spans groups: the groups take consecutive shares of the team in
// proportion to the processors the process may use in them (a team of one
// thread per processor puts as many threads in each group as it has such
// processors). Thread t goes where processor t x processors / team_size,
// rounded down, lies when those processors are counted group after group.
Placement placement_for(const Layout& layout, std::uint32_t team_size, std::uint32_t thread_index);

}  // namespace korvanex::platform::groups
