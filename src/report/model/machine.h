// What the machine under a benchmark is: its caches, its NUMA nodes and its
// memory modules. A run record carries it as its "machine" section
// (docs/run-record.md), so a record is explained from the machine it was
// made on, wherever it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanex::report {

// One kind of cache: level and type, the size of one instance, the logical
// processors that share an instance, and how many instances there are.
struct Cache {
    std::uint32_t level = 0;
    std::string type;  // "data", "instruction", "unified"
    std::uint64_t size_bytes = 0;
    std::uint32_t shared_by = 0;
    std::uint32_t instances = 0;
};

struct NumaNode {
    std::uint32_t node = 0;
    std::string processors;  // as taskset lists them: "0-7,16-23"
};

// A memory module, as the SMBIOS Memory Device structure (type 17) gives
// it. An empty optional or string: the table says it is unknown.
struct MemoryModule {
    std::string locator;       // "DIMM_A1"
    std::string bank_locator;  // "BANK 0"
    std::optional<std::uint64_t> size_bytes;
    std::string type;                             // "DDR4", "DDR5", "LPDDR5"...
    std::optional<std::uint32_t> rated_mts;       // the module's speed
    std::optional<std::uint32_t> configured_mts;  // the speed it runs at
    std::optional<std::uint32_t> data_width_bits;
    std::optional<std::uint32_t> rank;
    std::string manufacturer;
    std::string part_number;
    std::string form_factor;  // "DIMM", "SODIMM", "Chip"...; "" when unknown
    std::string buffering;    // "registered", "load-reduced", "unbuffered"; "" when the table does not say
    // Which system memory array (type 16) holds it, counted from 0 in table
    // order; empty when the module names none. Boards with one array per
    // socket place modules on sockets by it.
    std::optional<std::uint32_t> array;
};

// The machine's memory modules, or why they are unknown.
struct MemoryModules {
    bool known = false;
    std::string source;                    // where the SMBIOS table came from
    std::string unknown_reason;            // when not known: "not root: ...", "no SMBIOS table ..."
    std::string smbios_version;            // "3.3", when the table says
    std::vector<MemoryModule> modules;     // installed ones, in table order
    std::vector<std::string> empty_slots;  // locators of slots without a module
    std::vector<std::string> empty_slot_banks;  // their bank locators, when given: one per slot
    std::optional<std::uint32_t> slots;    // of the system memory arrays (type 16)
    std::optional<std::uint32_t> arrays;   // how many system memory arrays the table has
    // What the table did that firmware does but the standard does not, and
    // how it was read: "handle 0x1100 appears twice (as dmidecode, both
    // structures are read)".
    std::vector<std::string> notes;
};

struct Machine {
    std::vector<Cache> caches;  // by level, then type
    // The processor's hypervisor bit: a virtual machine, whose cache sizes
    // are what the hypervisor chose to show. Empty where it is unknown.
    std::optional<bool> hypervisor;
    std::vector<NumaNode> numa_nodes;
    MemoryModules memory;
};

// The total of the last level over its instances: the data or unified
// caches of the highest level; empty without caches.
std::optional<std::uint64_t> last_level_cache_bytes(const Machine& machine);

// The data or unified caches, one instance of each level: what one thread
// reaches (its L1d, its L2, its L3 slice). 0 without caches.
std::uint64_t one_thread_cache_bytes(const Machine& machine);

// The data or unified caches that `threads` threads reach, one per
// processor: per level, the instances needed to hold that many processors
// (all of them when the threads cover the machine). 0 without caches.
std::uint64_t threads_cache_bytes(const Machine& machine, std::uint64_t threads);

}  // namespace korvanex::report
