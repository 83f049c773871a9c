/*
 * Decides, from a Layout handed in, which processors of each group the process may use, whether it
 * spans groups, how many processors it has and which group each thread of a team goes to.
 * usable_processors is the base: the private helpers count its masks over the groups, and
 * processor_count, team_processor_count and placement_for all consult spans_groups first. Nothing
 * keeps state, so the functions may be called in any order.
 */
#include "platform/processor_groups.h"

namespace korvanex::platform::groups {

namespace {

// Each pass clears one set bit, so the loop runs once per processor in the mask.
std::uint32_t count_bits(std::uint64_t mask) {
    std::uint32_t count = 0;
    while (mask != 0) {
        mask &= mask - 1;  // clears the lowest set bit
        ++count;
    }
    return count;
}

// Capping at kMaxGroups keeps every loop index inside the active and job_masks arrays.
std::uint32_t groups_of(const Layout& layout) {
    return layout.group_count < kMaxGroups ? layout.group_count : kMaxGroups;
}

std::uint32_t all_usable_processors(const Layout& layout) {
    std::uint32_t total = 0;
    for (std::uint32_t g = 0; g < groups_of(layout); ++g) total += count_bits(usable_processors(layout, g));
    return total;
}

std::uint32_t usable_group_count(const Layout& layout) {
    std::uint32_t count = 0;
    for (std::uint32_t g = 0; g < groups_of(layout); ++g) count += usable_processors(layout, g) != 0 ? 1u : 0u;
    return count;
}

}  // namespace

std::uint64_t usable_processors(const Layout& layout, std::uint32_t group) {
    if (group >= groups_of(layout)) return 0;
    const std::uint64_t bit = std::uint64_t{1} << group;
    const std::uint64_t active = layout.active[group];
    // A job that names groups decides alone, and a job mask of 0 leaves the group's whole active
    // set.
    if (layout.job_groups != 0) {
        if ((layout.job_groups & bit) == 0) return 0;
        return layout.job_masks[group] != 0 ? active & layout.job_masks[group] : active;
    }
    const std::uint32_t listed = count_bits(layout.affinity_groups);
    // For example, affinity groups 0b101 count two and leave only groups 0 and 2; a single group
    // counts only where processes span by default.
    if (listed >= 2 || (listed == 1 && layout.spans_by_default)) {
        return (layout.affinity_groups & bit) != 0 ? active : 0;
    }
    return active;
}

bool spans_groups(const Layout& layout) {
    if (groups_of(layout) < 2 || !layout.mask_read) return false;
    const bool whole_group =
        layout.process_mask == 0 || layout.process_mask == usable_processors(layout, layout.process_group);
    return whole_group && usable_group_count(layout) >= 2;
}

std::uint32_t processor_count(const Layout& layout) {
    const std::uint32_t count = spans_groups(layout) ? all_usable_processors(layout) : count_bits(layout.process_mask);
    // A process mask of 0 when not spanning counts 0 here and is reported as 1.
    return count > 0 ? count : 1u;
}

std::int32_t team_processor_count(const Layout& layout, std::int32_t runtime_count) {
    return spans_groups(layout) ? static_cast<std::int32_t>(processor_count(layout)) : runtime_count;
}

Placement placement_for(const Layout& layout, std::uint32_t team_size, std::uint32_t thread_index) {
    Placement placement;
    if (!spans_groups(layout) || thread_index >= team_size) return placement;
    const std::uint64_t total = all_usable_processors(layout);
    // The thread's position scaled onto the usable processors, counted group
    // after group, rounded down.
    const std::uint64_t position = std::uint64_t{thread_index} * total / team_size;
    // With usable counts 48 and 16 and a team of 8, thread 6 gives position 6 x 64 / 8 = 48, past
    // group 0's range 0..47, so it lands in group 1.
    std::uint64_t first = 0;
    for (std::uint32_t g = 0; g < groups_of(layout); ++g) {
        const std::uint64_t usable = usable_processors(layout, g);
        const std::uint64_t size = count_bits(usable);
        if (position < first + size) {
            placement.place = true;
            placement.group = g;
            placement.mask = usable;
            return placement;
        }
        first += size;
    }
    return placement;
}

}  // namespace korvanex::platform::groups
