/*
 * Tests the cgroup memory code: parsing /proc/self/cgroup and mountinfo text, mapping the
 * process's cgroup path onto directories from its own level up to the mount point, parsing limit,
 * usage and stat file contents, and lowering the machine's total and available memory by every
 * level's limit. Most cases pass strings and numbers directly. The one file-reading case, built
 * only off Windows, writes a fake /proc and cgroup tree under a TemporaryFolder and passes that
 * folder as the root to read_memory_levels. UINT64_MAX stands for no limit throughout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cgroup_memory.h"

#ifndef _WIN32
#include <fstream>

#include "platform/cgroup_files.h"
#include "temporary_folder.h"
#endif

namespace korvanex::platform::cgroup {
namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kGiB = 1073741824;

// A v1 line whose controller list includes memory wins even when a "0::" line is present. The path
// is everything after the second colon, so "/x:y" keeps its colon. "0:memory" has only one colon
// and counts as garbage.
TEST(CgroupMembership, PrefersTheV1MemoryHierarchyOverTheUnifiedOne) {
    struct Case {
        const char* text;
        Version version;
        const char* path;
    };
    const Case cases[] = {
        {"0::/user.slice/session-3.scope\n", Version::V2, "/user.slice/session-3.scope"},
        {"12:cpu,cpuacct:/a\n4:memory:/docker/abc\n0::/init.scope\n", Version::V1, "/docker/abc"},
        {"5:blkio,memory,pids:/x:y\n", Version::V1, "/x:y"},  // shared hierarchy, colon in the path
        {"1:name=systemd:/\n3:cpu:/\n", Version::None, ""},
        {"", Version::None, ""},
        {"garbage\n0:memory\n", Version::None, ""},
    };
    for (const Case& c : cases) {
        const Membership m = memory_membership(c.text);
        EXPECT_EQ(m.version, c.version) << c.text;
        EXPECT_EQ(m.path, c.path) << c.text;
    }
}

// The fourth mountinfo field is the mounted root within the hierarchy and the fifth the mount
// point; the type follows " - ". V1 also needs memory in the super options, so a cpu-only mount
// gives an empty mount point.
TEST(CgroupMount, FindsTheHierarchyOfEachVersion) {
    const std::string mountinfo =
        "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
        "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
        "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
        "35 31 0:32 /docker/abc /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n"
        "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw,nsdelegate\n";
    const Mount v1 = find_mount(mountinfo, Version::V1);
    EXPECT_EQ(v1.mount_point, "/sys/fs/cgroup/memory");
    EXPECT_EQ(v1.root, "/docker/abc");
    const Mount v2 = find_mount(mountinfo, Version::V2);
    EXPECT_EQ(v2.mount_point, "/sys/fs/cgroup/unified");
    EXPECT_EQ(v2.root, "/");
    EXPECT_EQ(find_mount("32 31 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n", Version::V1).mount_point, "");
    EXPECT_EQ(find_mount("", Version::V2).mount_point, "");
}

// The mount's root is stripped from the process path and the remainder appended to the mount
// point, then each parent is listed up to the mount point. "/docker/abcd" is rejected because the
// root must match up to a '/' boundary, not merely as a string prefix.
TEST(CgroupLevels, WalkFromTheProcessCgroupUpToTheMountPoint) {
    struct Case {
        Mount mount;
        const char* path;
        std::vector<std::string> levels;
    };
    const Case cases[] = {
        {{"/sys/fs/cgroup", "/"}, "/a/b", {"/sys/fs/cgroup/a/b", "/sys/fs/cgroup/a", "/sys/fs/cgroup"}},
        {{"/sys/fs/cgroup", "/"}, "/", {"/sys/fs/cgroup"}},
        // A container that sees only its own part of the hierarchy.
        {{"/sys/fs/cgroup/memory", "/docker/abc"}, "/docker/abc", {"/sys/fs/cgroup/memory"}},
        {{"/sys/fs/cgroup/memory", "/docker/abc"}, "/docker/abc/job", {"/sys/fs/cgroup/memory/job", "/sys/fs/cgroup/memory"}},
        // Outside the mounted part: nothing to read.
        {{"/sys/fs/cgroup/memory", "/docker/abc"}, "/docker/abcd", {}},
        {{"/sys/fs/cgroup/memory", "/docker/abc"}, "/other", {}},
        {{"", ""}, "/a", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(level_directories(c.mount, c.path), c.levels) << c.mount.mount_point << " " << c.mount.root << " " << c.path;
    }
}

// parse_limit reads "max", empty text and overflowing numbers as no limit, but returns v1's large
// value unchanged. parse_bytes reads "-1" as 0. stat_field matches only whole names, so
// "inactive_file" does not pick up the total_inactive_file line.
TEST(CgroupFiles, LimitsCountsAndStatistics) {
    EXPECT_EQ(parse_limit("536870912\n"), 512 * kMiB);
    EXPECT_EQ(parse_limit("max\n"), UINT64_MAX);
    EXPECT_EQ(parse_limit(""), UINT64_MAX);
    EXPECT_EQ(parse_limit("99999999999999999999999\n"), UINT64_MAX);  // does not fit: no limit known
    EXPECT_EQ(parse_limit("9223372036854771712\n"), 9223372036854771712u);  // v1's "unlimited"
    EXPECT_EQ(parse_bytes("73797632\n"), 73797632u);
    EXPECT_EQ(parse_bytes("-1\n"), 0u);

    const char* stat =
        "cache 69255168\nrss 1810432\ninactive_file 67739648\nactive_file 1\n"
        "total_inactive_file 67743744\n";
    EXPECT_EQ(stat_field(stat, "inactive_file"), 67739648u);
    EXPECT_EQ(stat_field(stat, "total_inactive_file"), 67743744u);
    EXPECT_EQ(stat_field(stat, "file"), 0u);  // only whole names match
    EXPECT_EQ(stat_field(stat, "missing"), 0u);

    EXPECT_STREQ(file_names(Version::V2).limit, "memory.max");
    EXPECT_STREQ(file_names(Version::V1).limit, "memory.limit_in_bytes");
    EXPECT_STREQ(file_names(Version::V1).inactive_file, "total_inactive_file");
}

// Total becomes min(total, limit) and available becomes min(available, limit − (usage −
// inactive_file)): 512 − (300 − 250) = 462 MiB, cache above usage counts as zero charged, and a
// used-up limit leaves 1 byte rather than 0. Nested: the first call gives {2 GiB, 1 GiB}, the
// second min(1 GiB, 768 − 128 MiB) = 640 MiB.
TEST(CgroupLimit, LowersTheMachinesFigures) {
    const Figures host{24 * kGiB, 22 * kGiB};
    struct Case {
        const char* what;
        Figures in;
        std::uint64_t limit, usage, inactive_file;
        Figures out;
    };
    const Case cases[] = {
        {"no limit", host, UINT64_MAX, 5 * kGiB, 0, host},
        {"limit above the machine", host, 9223372036854771712u, kGiB, 0, host},
        {"small limit", host, 512 * kMiB, 100 * kMiB, 0, {512 * kMiB, 412 * kMiB}},
        {"page cache counts as free", host, 512 * kMiB, 300 * kMiB, 250 * kMiB, {512 * kMiB, 462 * kMiB}},
        {"cache larger than usage", host, 512 * kMiB, 10 * kMiB, 20 * kMiB, {512 * kMiB, 512 * kMiB}},
        {"limit used up", host, 512 * kMiB, 600 * kMiB, 0, {512 * kMiB, 1}},
        {"machine figure already lower", {kGiB, 100 * kMiB}, 2 * kGiB, 0, 0, {kGiB, 100 * kMiB}},
        {"unknown figures stay unknown", {0, 0}, 512 * kMiB, 0, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        const Figures f = apply_limit(c.in, c.limit, c.usage, c.inactive_file);
        EXPECT_EQ(f.total_bytes, c.out.total_bytes) << c.what;
        EXPECT_EQ(f.available_bytes, c.out.available_bytes) << c.what;
    }
    // Nested levels: each lowers what the others left.
    Figures nested = apply_limit(host, 2 * kGiB, kGiB, 0);
    nested = apply_limit(nested, 768 * kMiB, 128 * kMiB, 0);
    EXPECT_EQ(nested.total_bytes, 768 * kMiB);
    EXPECT_EQ(nested.available_bytes, 640 * kMiB);
}

// A default LevelUse counts as having no limit. Headroom is limit − (usage − cache), clamped at 0:
// 64 − (40 − 16) = 40 MiB beats 1024 − 900 = 124 MiB, and 32 − 40 gives 0 instead of wrapping.
TEST(CgroupHeadroom, IsTheSmallestOverEveryLevel) {
    constexpr LevelUse kNone{};
    EXPECT_EQ(smallest_headroom({}), UINT64_MAX);
    EXPECT_EQ(smallest_headroom({kNone, kNone}), UINT64_MAX);
    // Only the parent has a limit: it binds.
    EXPECT_EQ(smallest_headroom({kNone, {24 * kMiB, 4 * kMiB, 0}, kNone}), 20 * kMiB);
    // The inner level is tighter; page cache counts as free.
    EXPECT_EQ(smallest_headroom({{64 * kMiB, 40 * kMiB, 16 * kMiB}, {kGiB, 900 * kMiB, 0}}), 40 * kMiB);
    // A level over its limit leaves nothing.
    EXPECT_EQ(smallest_headroom({kNone, {32 * kMiB, 40 * kMiB, 0}}), 0u);
}

#ifndef _WIN32
// The files of a process whose cgroup /outer/inner has no limit of its own,
// under a parent with one, laid out under a folder as the kernel shows them.
struct HierarchyCase {
    const char* what;
    const char* membership;
    const char* mountinfo;
    // Has no leading slash, so it joins beneath the temporary root.
    const char* mount_point;
    // The version's limit, usage, stat and inactive-file names, so one layout serves both
    // versions.
    FileNames names;
    const char* no_limit;  // how the version's limit file says there is none
};

// Creates any missing parent folders; stream errors are not checked here.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The levels come back ordered from the process's own cgroup up to the mount point: inner, outer,
// then the hierarchy's root, which has no limit file and reads as no limit. Only outer binds: 24 −
// (12 − 4) = 16 MiB.
TEST(CgroupFiles, ALimitOnAParentOnlyBindsTheProcess) {
    const HierarchyCase cases[] = {
        {"v2", "0::/outer/inner\n", "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "sys/fs/cgroup",
         file_names(Version::V2), "max\n"},
        {"v1", "9:pids:/\n4:memory:/outer/inner\n0::/\n",
         "35 31 0:32 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n", "sys/fs/cgroup/memory",
         file_names(Version::V1), "9223372036854771712\n"},
    };
    for (const HierarchyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const korvanex::testing::TemporaryFolder root("cgroup-files");
        ASSERT_FALSE(root.path().empty());
        write_file(root / "proc/self/cgroup", c.membership);
        write_file(root / "proc/self/mountinfo", c.mountinfo);
        const std::filesystem::path top = root / c.mount_point;
        // Uses the version's own inactive-file name, total_inactive_file on v1, so stat_field
        // finds the 4 MiB.
        const std::string stat = std::string(c.names.inactive_file) + " 4194304\n";
        // The hierarchy's root and the process's own cgroup: no limit.
        write_file(top / c.names.usage, "8589934592\n");
        write_file(top / "outer/inner" / c.names.limit, c.no_limit);
        write_file(top / "outer/inner" / c.names.usage, "6291456\n");
        // The parent: 24 MiB, of which 12 MiB are charged, 4 MiB of them page cache.
        write_file(top / "outer" / c.names.limit, "25165824\n");
        write_file(top / "outer" / c.names.usage, "12582912\n");
        write_file(top / "outer" / c.names.stat, stat);

        // The whole temporary folder stands in for "/", so /proc/self and the mount point are
        // looked up beneath it.
        const std::vector<LevelUse> levels = read_memory_levels(root.path().string());
        ASSERT_EQ(levels.size(), 3u);
        EXPECT_EQ(levels[1].limit, 24 * kMiB);
        EXPECT_EQ(levels[2].limit, UINT64_MAX);
        EXPECT_EQ(smallest_headroom(levels), 16 * kMiB);
        const Figures figures = apply_levels({16 * kGiB, 12 * kGiB}, levels);
        EXPECT_EQ(figures.total_bytes, 24 * kMiB);
        EXPECT_EQ(figures.available_bytes, 16 * kMiB);
    }
    // Without the process's files there is nothing to read.
    EXPECT_TRUE(read_memory_levels("/nonexistent-korvanex-root").empty());
}
#endif

}  // namespace
}  // namespace korvanex::platform::cgroup
