#include "model/machine.h"

namespace korvanex::report {

std::optional<std::uint64_t> last_level_cache_bytes(const Machine& machine) {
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

}  // namespace korvanex::report
