// Memory limits of a Linux control group, and where a process's cgroups are.
// Everything here works on the text of the kernel's files and calls nothing;
// platform_posix.cpp and host_settings_posix.cpp read the files and hand
// their contents in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace korvanex::platform::cgroup {

enum class Version { None, V1, V2 };

// The cgroup whose memory controller governs the process.
struct Membership {
    Version version = Version::None;
    std::string path;  // within its hierarchy, "/" for the hierarchy's root
};

// From /proc/self/cgroup: the v1 hierarchy that carries `controller` ("memory",
// "cpu") when there is one (a controller lives in one hierarchy only), else
// the unified v2 hierarchy ("0::/path").
Membership controller_membership(std::string_view proc_self_cgroup, std::string_view controller);

// The cgroup whose memory controller governs the process.
Membership memory_membership(std::string_view proc_self_cgroup);

// Where a hierarchy is mounted and which of its cgroups is the mount's root.
struct Mount {
    std::string mount_point;  // empty when the hierarchy is not mounted
    std::string root;
};

// From /proc/self/mountinfo: the mount of the hierarchy named by `version`
// ("cgroup2", or "cgroup" with the `controller` option for v1).
Mount find_mount(std::string_view mountinfo, Version version, std::string_view controller = "memory");

// The directories of the process's cgroup and of each of its ancestors up to
// the mount point, innermost first. Empty when the cgroup lies outside the
// mounted part of the hierarchy.
std::vector<std::string> level_directories(const Mount& mount, const std::string& cgroup_path);

// The folders of the process's cgroup for `controller` and of each of its
// ancestors, innermost first, from the texts of /proc/self/cgroup and
// /proc/self/mountinfo; none where the controller's hierarchy is not mounted
// or the cgroup lies outside the mounted part.
struct Levels {
    Version version = Version::None;
    std::vector<std::string> folders;
};
Levels controller_levels(std::string_view proc_self_cgroup, std::string_view mountinfo, std::string_view controller);

// File names of a version's limit, usage and statistics.
struct FileNames {
    const char* limit;          // "max" or a byte count
    const char* usage;          // bytes charged to the cgroup, page cache included
    const char* stat;           // "name value" lines
    const char* inactive_file;  // reclaimable page cache, whole subtree
};
FileNames file_names(Version version);

// A limit file's value in bytes; UINT64_MAX for "max" and for text that is
// not a number (no limit known).
std::uint64_t parse_limit(std::string_view text);

// A plain byte count (usage); 0 for text that is not a number.
std::uint64_t parse_bytes(std::string_view text);

// The number after `name` and a blank on a line of `text` (memory.stat's
// "name value" lines; also "Name: value kB" lines with `name` "Name:"); 0
// when absent.
std::uint64_t stat_field(std::string_view text, std::string_view name);

// Total and available memory as the machine reports them.
using Figures = PhysicalMemory;

// /proc/meminfo counts in KiB.
constexpr std::uint64_t kMeminfoUnitBytes = 1024;

// The machine's figures from the text of /proc/meminfo: MemTotal, and
// MemAvailable (the kernel's estimate of what can be used without swapping,
// which counts reclaimable page cache, unlike MemFree), in bytes; 0 for a
// line that is absent.
Figures meminfo_figures(std::string_view meminfo);

// What one cgroup level's files say: its limit (UINT64_MAX for none), the
// bytes charged to it and the reclaimable page cache among them.
struct LevelUse {
    std::uint64_t limit = UINT64_MAX;
    std::uint64_t usage = 0;
    std::uint64_t inactive_file = 0;
};

// The bytes a level still lets its processes take: its limit minus what it
// holds beyond reclaimable page cache, 0 when that is used up; UINT64_MAX for
// a level without limit.
std::uint64_t headroom(const LevelUse& level);

// The smallest headroom over the levels, each of which must hold whatever
// the process takes; UINT64_MAX when none has a limit.
std::uint64_t smallest_headroom(const std::vector<LevelUse>& levels);

// Lowers the figures to one cgroup level: the total to its limit, the
// available memory to the limit minus what the cgroup holds beyond
// reclaimable page cache. Figures of 0 (not known) are left alone, and a
// level without limit changes nothing. A cgroup that has used up its limit
// reports one byte available, since 0 would read as "not known".
Figures apply_limit(Figures figures, std::uint64_t limit, std::uint64_t usage, std::uint64_t inactive_file);

// The figures lowered to every level in turn: each level's limit binds the
// process, the parents' as much as its own cgroup's.
Figures apply_levels(Figures figures, const std::vector<LevelUse>& levels);

}  // namespace korvanex::platform::cgroup
