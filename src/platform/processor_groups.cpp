#include "platform/processor_groups.h"

namespace korvanex::platform::groups {

namespace {

std::uint32_t count_bits(std::uint64_t mask) {
    std::uint32_t count = 0;
    while (mask != 0) {
        mask &= mask - 1;  // clears the lowest set bit
        ++count;
    }
    return count;
}

std::uint32_t groups_of(const Layout& layout) {
    return layout.group_count < kMaxGroups ? layout.group_count : kMaxGroups;
}

std::uint32_t all_active_processors(const Layout& layout) {
    std::uint32_t total = 0;
    for (std::uint32_t g = 0; g < groups_of(layout); ++g) total += count_bits(layout.active[g]);
    return total;
}

}  // namespace

bool spans_groups(const Layout& layout) {
    if (groups_of(layout) < 2 || !layout.mask_read) return false;
    if (layout.process_mask == 0) return true;
    return layout.process_group < groups_of(layout) && layout.process_mask == layout.active[layout.process_group];
}

std::uint32_t processor_count(const Layout& layout) {
    const std::uint32_t count = spans_groups(layout) ? all_active_processors(layout) : count_bits(layout.process_mask);
    return count > 0 ? count : 1u;
}

std::int32_t team_processor_count(const Layout& layout, std::int32_t runtime_count) {
    return spans_groups(layout) ? static_cast<std::int32_t>(processor_count(layout)) : runtime_count;
}

Placement placement_for(const Layout& layout, std::uint32_t team_size, std::uint32_t thread_index) {
    Placement placement;
    if (!spans_groups(layout) || thread_index >= team_size) return placement;
    const std::uint64_t total = all_active_processors(layout);
    // The thread's position scaled onto the machine's processors, counted
    // group after group.
    const std::uint64_t position = std::uint64_t{thread_index} * total / team_size;
    std::uint64_t first = 0;
    for (std::uint32_t g = 0; g < groups_of(layout); ++g) {
        const std::uint64_t size = count_bits(layout.active[g]);
        if (position < first + size) {
            placement.place = true;
            placement.group = g;
            placement.mask = layout.active[g];
            return placement;
        }
        first += size;
    }
    return placement;
}

}  // namespace korvanex::platform::groups
