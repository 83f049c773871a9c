// What the machine is, for the reading of a benchmark's figures: its caches,
// its NUMA nodes, and the SMBIOS table that describes its memory modules.
// The table is handed over as bytes; korvanex-report decodes it. Only this
// layer calls the operating system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanex::platform {

// One kind of cache: a level and type, the size of each instance, how many
// logical processors share an instance, and how many instances there are.
struct CacheKind {
    std::uint32_t level = 0;
    std::string type;  // "data", "instruction", "unified"
    std::uint64_t size_bytes = 0;
    std::uint32_t shared_by = 0;
    std::uint32_t instances = 0;
};

struct NumaNode {
    std::uint32_t node = 0;
    std::vector<std::uint32_t> processors;
};

enum class TableState {
    Read,          // `bytes` holds it
    NotPermitted,  // there is one, but only an administrator (root) may read it
    Missing,       // the system has none (some virtual machines), or a container hides it
    Unreadable,    // it could not be read for another reason: `error`
};

struct FirmwareTable {
    TableState state = TableState::Missing;
    std::string bytes;
    std::string source;  // where it was read from: a path, "GetSystemFirmwareTable('RSMB')"
    std::string error;   // the system's reason, for Unreadable
};

struct MachineLayout {
    std::vector<CacheKind> caches;  // by level, then type
    std::vector<NumaNode> numa_nodes;
    FirmwareTable smbios;
    std::optional<bool> hypervisor;  // CPUID's hypervisor bit
    // The process runs in a container: /.dockerenv or /run/.containerenv is
    // there, or the cgroup of process 1 or of this one names a container
    // runtime (docker, containerd, libpod, kubepods, lxc). Always false on
    // Windows.
    bool container = false;
};

// On Linux everything is read below `root` ("/": the running system; a
// fixture tree in the tests): sys/devices/system/cpu/cpu*/cache/index*,
// sys/devices/system/node/node*/cpulist and sys/firmware/dmi/tables/DMI.
// On Windows `root` is ignored: GetLogicalProcessorInformationEx
// (RelationCache), GetNumaHighestNodeNumber with the nodes' processor masks,
// and GetSystemFirmwareTable('RSMB').
MachineLayout read_machine_layout(const std::string& root = "/");

}  // namespace korvanex::platform
