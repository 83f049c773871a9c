// This machine as a Machine: its caches and NUMA nodes from the platform
// layer, its memory modules from its SMBIOS table, or from a copy given
// with --smbios.
#pragma once

#include <string>

#include "model/machine.h"
#include "model/problem.h"
#include "platform/machine.h"

namespace korvanex::report {

struct MachineResult {
    bool ok = false;
    Machine machine;
    InputProblem problem;  // when not ok: a --smbios file that cannot be read or is malformed
};

// `layout` as a Machine. Its own SMBIOS table, when it could not be read or
// is malformed, leaves the modules unknown with the reason; a table from
// `smbios_file` (when not empty) replaces it, and is an error when it cannot
// be read or is malformed.
MachineResult machine_from_layout(const platform::MachineLayout& layout, const std::string& smbios_file);

}  // namespace korvanex::report
