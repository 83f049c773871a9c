/*
 * Adds up cache sizes from the machine's cache list, skipping instruction caches throughout.
 */
#include "model/machine.h"

#include <algorithm>

namespace korvanex::report {

std::optional<std::uint64_t> last_level_cache_bytes(const Machine& machine) {
    // The first pass finds the highest data or unified level; the second sums every such cache at
    // that level over its instances.
    std::uint32_t level = 0;
    for (const Cache& c : machine.caches) {
        if (c.type != "instruction" && c.level > level) level = c.level;
    }
    if (level == 0) return std::nullopt;
    std::uint64_t total = 0;
    for (const Cache& c : machine.caches) {
        if (c.level == level && c.type != "instruction") total += c.size_bytes * c.instances;
    }
    return total;
}

std::uint64_t one_thread_cache_bytes(const Machine& machine) { return threads_cache_bytes(machine, 1); }

std::uint64_t threads_cache_bytes(const Machine& machine, std::uint64_t threads) {
    std::uint64_t total = 0;
    for (const Cache& c : machine.caches) {
        if (c.type == "instruction" || c.instances == 0) continue;
        // A shared_by of 0 is read as 1, which also keeps the division below from dividing by
        // zero.
        const std::uint64_t shared = c.shared_by == 0 ? 1 : c.shared_by;
        // Threads divided by sharers, rounded up and capped at the instances present: 20 threads
        // on an L3 shared by 16 with 2 instances reach 2, and 1 thread reaches 1.
        const std::uint64_t reached = std::min<std::uint64_t>(c.instances, (threads + shared - 1) / shared);
        // At least one instance counts, so 0 threads give the one-thread total.
        total += c.size_bytes * std::max<std::uint64_t>(reached, 1);
    }
    return total;
}

}  // namespace korvanex::report
