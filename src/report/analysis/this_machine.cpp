/*
 * Turns the platform layer's machine layout into a report Machine. Caches and NUMA nodes are
 * copied over as they are. The memory modules come from one of three places, in this order: an
 * SMBIOS file the user named, the table the layout read itself, or nowhere, in which case a reason
 * is given. A named file that cannot be read or parsed fails the whole result with an input
 * problem, while a bad own table only leaves the modules unknown.
 */
#include "analysis/this_machine.h"

#include "io/input.h"
#include "model/format.h"
#include "parse/smbios.h"

namespace korvanex::report {

namespace {

// Gives an empty reason for a table that was read; machine_from_layout calls this only when the
// state is not Read.
std::string unknown_reason(const platform::FirmwareTable& table, bool container) {
    switch (table.state) {
        case platform::TableState::NotPermitted:
            return "not root: " + table.source + " is readable only by root";
        case platform::TableState::Missing:
            return "no SMBIOS table: " + table.source + " is not there (" +
                   (container ? "the container hides /sys/firmware" : "some virtual machines have none") + ")";
        case platform::TableState::Unreadable:
            return table.source + " cannot be read: " + table.error;
        case platform::TableState::Read:
            break;
    }
    return "";
}

}  // namespace

MachineResult machine_from_layout(const platform::MachineLayout& layout, const std::string& smbios_file) {
    MachineResult result;
    Machine& m = result.machine;
    for (const platform::CacheKind& c : layout.caches)
        m.caches.push_back({c.level, c.type, c.size_bytes, c.shared_by, c.instances});
    m.hypervisor = layout.hypervisor;
    for (const platform::NumaNode& n : layout.numa_nodes)
        m.numa_nodes.push_back({n.node, processor_list(n.processors)});
    if (!smbios_file.empty()) {
        std::string bytes;
        std::string reason;
        if (!read_input(smbios_file, bytes, reason, kMaxSmbiosBytes)) {
            // A reason starting with "larger than" means the file passed kMaxSmbiosBytes, so it is
            // reworded to say the file is too big to be a firmware table; the shift by 20 gives
            // whole MiB.
            if (reason.rfind("larger than", 0) == 0) {
                reason = "not an SMBIOS table: " + reason + ", more than any firmware's table (" +
                         std::to_string(kMaxSmbiosBytes >> 20) + " MiB at most is read)";
            }
            result.problem = {input_name(smbios_file), reason};
            return result;
        }
        SmbiosResult table = parse_smbios(bytes);
        if (!table.ok) {
            // An error that already starts with "not an SMBIOS table" is kept as it is, so no
            // second prefix is stacked on it.
            const bool not_smbios = table.error.rfind("not an SMBIOS table", 0) == 0;
            result.problem = {input_name(smbios_file),
                              (not_smbios ? "" : "not a well-formed SMBIOS table: ") + table.error};
            return result;
        }
        m.memory = table.memory;
        m.memory.source = smbios_file;
    } else if (layout.smbios.state == platform::TableState::Read) {
        SmbiosResult table = parse_smbios(layout.smbios.bytes);
        if (table.ok) {
            m.memory = table.memory;
        } else {
            m.memory.unknown_reason = "the SMBIOS table is malformed: " + table.error;
        }
        m.memory.source = layout.smbios.source;
    } else {
        m.memory.source = layout.smbios.source;
        m.memory.unknown_reason = unknown_reason(layout.smbios, layout.container);
    }
    result.ok = true;
    return result;
}

}  // namespace korvanex::report
