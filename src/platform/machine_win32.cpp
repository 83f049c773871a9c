// Windows implementation of machine.h: the caches from
// GetLogicalProcessorInformationEx (RelationCache), the NUMA nodes from
// GetNumaHighestNodeNumber and each node's processor mask (else from
// RelationNumaNode), and the SMBIOS
// table from GetSystemFirmwareTable('RSMB'), which needs no administrator.
#include "platform/host_settings.h"
#include "platform/machine.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/utf16_win32.h"

#include <algorithm>
#include <map>
#include <utility>

namespace korvanex::platform {

namespace {

// Windows numbers processors within groups of up to 64, so group 1, bit 3 is processor 67 here.
constexpr std::uint32_t kGroupWidth = 64;
// The four letters are packed into the DWORD provider signature that GetSystemFirmwareTable takes.
constexpr DWORD kRawSmbiosSignature = ('R' << 24) | ('S' << 16) | ('M' << 8) | 'B';

std::uint32_t bits_set(std::uint64_t mask) {
    std::uint32_t count = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1011 gives 3.
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

const char* cache_type(PROCESSOR_CACHE_TYPE type) {
    switch (type) {
        case CacheData:
            return "data";
        case CacheInstruction:
            return "instruction";
        case CacheUnified:
            return "unified";
        default:
            // Any other type, such as a trace cache, is reported as "trace".
            return "trace";
    }
}

std::vector<CacheKind> read_caches() {
    DWORD length = 0;
    // The call without a buffer is expected to fail with ERROR_INSUFFICIENT_BUFFER and report the
    // needed length; any other outcome gives no caches.
    GetLogicalProcessorInformationEx(RelationCache, nullptr, &length);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) return {};
    std::vector<unsigned char> buffer(length);
    auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
    if (!GetLogicalProcessorInformationEx(RelationCache, first, &length)) return {};
    std::map<std::pair<std::uint32_t, std::string>, CacheKind> kinds;
    // Records have variable length and are walked by their own Size. Each pass needs room for the
    // Relationship and Size header, and a Size of 0 stops the loop, which would otherwise never
    // advance.
    for (DWORD offset = 0; offset + sizeof(LOGICAL_PROCESSOR_RELATIONSHIP) + sizeof(DWORD) <= length;) {
        const auto* item = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
        if (item->Size == 0) break;
        if (item->Relationship == RelationCache) {
            const CACHE_RELATIONSHIP& cache = item->Cache;
            const std::string type = cache_type(cache.Type);
            // Each record here describes one cache instance, so unlike the Linux reader, no
            // de-duplication is needed before counting.
            CacheKind& kind = kinds[{cache.Level, type}];
            kind.level = cache.Level;
            kind.type = type;
            kind.size_bytes = std::max<std::uint64_t>(kind.size_bytes, cache.CacheSize);
            // Sharing is the number of set bits in the record's group mask.
            kind.shared_by = std::max(kind.shared_by, bits_set(cache.GroupMask.Mask));
            ++kind.instances;
        }
        offset += item->Size;
    }
    std::vector<CacheKind> found;
    for (const auto& entry : kinds) found.push_back(entry.second);
    return found;
}

void add_processors(NumaNode& node, const GROUP_AFFINITY& affinity) {
    for (std::uint32_t bit = 0; bit < kGroupWidth; ++bit) {
        if ((static_cast<std::uint64_t>(affinity.Mask) >> bit) & 1u) {
            // The processor number is the group times 64 plus the bit.
            node.processors.push_back(affinity.Group * kGroupWidth + bit);
        }
    }
}

// The nodes as GetLogicalProcessorInformationEx (RelationNumaNode) lists
// them: where the per-node calls give nothing (Wine).
std::vector<NumaNode> numa_relations() {
    DWORD length = 0;
    GetLogicalProcessorInformationEx(RelationNumaNode, nullptr, &length);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) return {};
    std::vector<unsigned char> buffer(length);
    auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
    if (!GetLogicalProcessorInformationEx(RelationNumaNode, first, &length)) return {};
    std::vector<NumaNode> found;
    for (DWORD offset = 0; offset + sizeof(LOGICAL_PROCESSOR_RELATIONSHIP) + sizeof(DWORD) <= length;) {
        const auto* item = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
        if (item->Size == 0) break;
        if (item->Relationship == RelationNumaNode) {
            NumaNode entry;
            entry.node = item->NumaNode.NodeNumber;
            add_processors(entry, item->NumaNode.GroupMask);
            found.push_back(entry);
        }
        offset += item->Size;
    }
    return found;
}

std::vector<NumaNode> read_numa_nodes() {
    ULONG highest = 0;
    std::vector<NumaNode> found;
    if (GetNumaHighestNodeNumber(&highest)) {
        for (ULONG node = 0; node <= highest; ++node) {
            GROUP_AFFINITY affinity{};
            // A failed call or an empty mask skips the node, so node numbers can have gaps.
            if (!GetNumaNodeProcessorMaskEx(static_cast<USHORT>(node), &affinity) || affinity.Mask == 0) continue;
            NumaNode entry;
            entry.node = node;
            add_processors(entry, affinity);
            found.push_back(entry);
        }
    }
    // The RelationNumaNode list is used only when the per-node loop found nothing.
    return found.empty() ? numa_relations() : found;
}

FirmwareTable read_smbios() {
    FirmwareTable table;
    table.source = "GetSystemFirmwareTable('RSMB')";
    // The size query without a buffer returns the table's length, or 0 when there is no table or
    // the call fails.
    const UINT size = GetSystemFirmwareTable(kRawSmbiosSignature, 0, nullptr, 0);
    if (size == 0) {
        const DWORD code = GetLastError();
        // A zero size with ERROR_SUCCESS, where no error code was set, also counts as no table.
        table.state = code == ERROR_ACCESS_DENIED ? TableState::NotPermitted
                      : code == ERROR_NOT_FOUND || code == ERROR_INVALID_FUNCTION || code == ERROR_SUCCESS
                          ? TableState::Missing
                          : TableState::Unreadable;
        table.error = system_message(code);
        return table;
    }
    table.bytes.resize(size);
    const UINT got = GetSystemFirmwareTable(kRawSmbiosSignature, 0, table.bytes.data(), size);
    // A result larger than the buffer means the table no longer fits, so nothing is kept.
    if (got == 0 || got > size) {
        table.state = TableState::Unreadable;
        table.error = system_message(GetLastError());
        table.bytes.clear();
        return table;
    }
    // The table is trimmed to the bytes actually copied.
    table.bytes.resize(got);
    table.state = TableState::Read;
    return table;
}

}  // namespace

// root is unused here, and container keeps its false default.
MachineLayout read_machine_layout(const std::string&) {
    MachineLayout layout;
    layout.caches = read_caches();
    layout.numa_nodes = read_numa_nodes();
    layout.smbios = read_smbios();
    layout.hypervisor = hypervisor_present();
    return layout;
}

}  // namespace korvanex::platform
