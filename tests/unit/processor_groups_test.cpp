// Processor counts and thread placement on machines with several processor
// groups, from described layouts: the Windows build reads the layout from the
// system, which under Wine (and on most machines) has a single group, so the
// many-group rules are shown here.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/processor_groups.h"

namespace korvanex::platform::groups {
namespace {

constexpr std::uint64_t kAll64 = ~std::uint64_t{0};
constexpr std::uint64_t kLow8 = 0xFF;
constexpr std::uint64_t kLow32 = 0xFFFFFFFF;
constexpr std::uint64_t kLow48 = 0xFFFFFFFFFFFF;
constexpr std::uint64_t kLow36 = 0xFFFFFFFFF;

// A machine of the given groups; the process's mask, read in `process_group`.
Layout machine(std::initializer_list<std::uint64_t> groups, std::uint64_t process_mask,
               std::uint32_t process_group = 0) {
    Layout layout;
    for (const std::uint64_t active : groups) layout.active[layout.group_count++] = active;
    layout.mask_read = true;
    layout.process_mask = process_mask;
    layout.process_group = process_group;
    return layout;
}

// The machine inside a job object that gives it these groups, each with the
// job's processors in it (0: the whole group).
Layout in_job(Layout layout, std::initializer_list<std::pair<std::uint32_t, std::uint64_t>> groups) {
    for (const auto& [group, mask] : groups) {
        layout.job_groups |= std::uint64_t{1} << group;
        layout.job_masks[group] = mask;
    }
    return layout;
}

// The machine with the process's group affinity listing these groups, on a
// system whose processes span every group by default (Windows 11) or not.
Layout with_group_affinity(Layout layout, std::initializer_list<std::uint32_t> groups, bool spans_by_default) {
    for (const std::uint32_t group : groups) layout.affinity_groups |= std::uint64_t{1} << group;
    layout.spans_by_default = spans_by_default;
    return layout;
}

struct Case {
    const char* name;
    Layout layout;
    std::uint32_t processors;              // processor_count
    std::vector<std::uint32_t> per_group;  // threads per group of a team of that many; empty: nobody is placed
};

std::vector<Case> cases() {
    Layout unread = machine({kAll64, kAll64}, 0);
    unread.mask_read = false;
    return {
        // One group: the mask's count, as without groups, and no placement.
        {"1x8", machine({kLow8}, kLow8), 8, {}},
        {"1x8 restricted to 2", machine({kLow8}, 0x30), 2, {}},
        {"1x8 zero mask", machine({kLow8}, 0), 1, {}},
        // Several groups, the process free to use them all.
        {"2x64", machine({kAll64, kAll64}, kAll64), 128, {64, 64}},
        {"2x64 threads already in both groups", machine({kAll64, kAll64}, 0), 128, {64, 64}},
        {"64+32", machine({kAll64, kLow32}, kAll64), 96, {64, 32}},
        {"64+32 started in group 1", machine({kAll64, kLow32}, kLow32, 1), 96, {64, 32}},
        {"4x48", machine({kLow48, kLow48, kLow48, kLow48}, kLow48, 2), 192, {48, 48, 48, 48}},
        // Restricted inside its group (start /affinity, a job object): the
        // mask's count, no placement.
        {"2x64 restricted inside group 0", machine({kAll64, kAll64}, 0xF), 4, {}},
        // The mask could not be read: one processor, as without groups.
        {"2x64 mask unreadable", unread, 1, {}},
        // A job object names the groups, and maybe the processors, that the
        // process may use: only those are counted and used.
        {"2x64 job confined to group 0", in_job(machine({kAll64, kAll64}, kAll64), {{0, 0}}), 64, {}},
        {"4x48 job gives groups 1 and 3", in_job(machine({kLow48, kLow48, kLow48, kLow48}, kLow48, 1), {{1, 0}, {3, 0}}),
         96, {0, 48, 0, 48}},
        {"2x64 job gives group 0 and half of group 1", in_job(machine({kAll64, kAll64}, kAll64), {{0, 0}, {1, kLow32}}),
         96, {64, 32}},
        {"2x64 job gives half of each group", in_job(machine({kAll64, kAll64}, kLow32), {{0, kLow32}, {1, kLow32}}), 64,
         {32, 32}},
        // Otherwise the process's group affinity does, where it tells
        // something: several groups, or one on a system whose processes
        // span all groups by default (there, start /affinity with a
        // whole-group mask).
        {"2x64 affinity of both groups", with_group_affinity(machine({kAll64, kAll64}, kAll64), {0, 1}, true), 128,
         {64, 64}},
        {"4x48 affinity of three groups", with_group_affinity(machine({kLow48, kLow48, kLow48, kLow48}, kLow48), {0, 1, 2}, false),
         144, {48, 48, 48}},
        {"2x64 affinity of group 1, spanning by default",
         with_group_affinity(machine({kAll64, kAll64}, kAll64, 1), {1}, true), 64, {}},
        {"2x64 affinity of group 0, one group by default",
         with_group_affinity(machine({kAll64, kAll64}, kAll64), {0}, false), 128, {64, 64}},
    };
}

// Threads per group when every thread of a team of `team` is placed; empty
// when none is.
std::vector<std::uint32_t> tally(const Layout& layout, std::uint32_t team) {
    std::vector<std::uint32_t> per_group;
    for (std::uint32_t t = 0; t < team; ++t) {
        const Placement placement = placement_for(layout, team, t);
        if (!placement.place) {
            EXPECT_TRUE(per_group.empty()) << "thread " << t << " is not placed, an earlier one was";
            continue;
        }
        EXPECT_EQ(placement.mask, usable_processors(layout, placement.group)) << "thread " << t;
        EXPECT_NE(placement.mask, 0u) << "thread " << t;
        if (per_group.size() <= placement.group) per_group.resize(placement.group + 1);
        ++per_group[placement.group];
    }
    return per_group;
}

TEST(ProcessorGroups, CountsAndPlacesTeamsOfOnePerProcessor) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(processor_count(c.layout), c.processors);
        EXPECT_EQ(spans_groups(c.layout), !c.per_group.empty());
        EXPECT_EQ(tally(c.layout, c.processors), c.per_group);
        // The runtime's own count sizes the team unless the process spans
        // groups, which the runtime does not see.
        const std::int32_t runtime = 64;
        EXPECT_EQ(team_processor_count(c.layout, runtime),
                  c.per_group.empty() ? runtime : static_cast<std::int32_t>(c.processors));
    }
}

// A team of another size (OMP_THREAD_LIMIT) still spreads over the groups in
// proportion to their sizes, consecutive threads in one group.
TEST(ProcessorGroups, OtherTeamSizesSpreadInProportion) {
    struct Spread {
        Layout layout;
        std::uint32_t team;
        std::vector<std::uint32_t> per_group;
    };
    const Spread spreads[] = {
        {machine({kAll64, kLow32}, kAll64), 48, {32, 16}},
        {machine({kAll64, kLow32}, kAll64), 3, {2, 1}},
        {machine({kLow48, kLow48, kLow48, kLow48}, 0), 8, {2, 2, 2, 2}},
        {machine({kAll64, kAll64}, kAll64), 1, {1}},
        // Uneven shares: thread t goes where processor t x 80 / 9, rounded
        // down, lies (0, 8, 17, 26, 35 | 44, 53, 62, 71), so the small group
        // gets none; rounded up (..., 72) it would get the last thread.
        {machine({kLow36, kLow36, kLow8}, kLow36), 9, {5, 4}},
        {in_job(machine({kAll64, kLow36, kLow36, kLow8}, kLow36, 1), {{1, 0}, {2, 0}, {3, 0}}), 9, {0, 5, 4}},
    };
    for (const Spread& s : spreads) {
        SCOPED_TRACE("team " + std::to_string(s.team));
        EXPECT_EQ(tally(s.layout, s.team), s.per_group);
        std::uint32_t previous = 0;
        for (std::uint32_t t = 0; t < s.team; ++t) {
            const std::uint32_t group = placement_for(s.layout, s.team, t).group;
            EXPECT_GE(group, previous) << "thread " << t;
            previous = group;
        }
    }
    // Outside the team: not placed.
    EXPECT_FALSE(placement_for(machine({kAll64, kAll64}, kAll64), 4, 4).place);
    EXPECT_FALSE(placement_for(machine({kAll64, kAll64}, kAll64), 0, 0).place);
}

}  // namespace
}  // namespace korvanex::platform::groups
