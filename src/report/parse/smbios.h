// The memory modules of an SMBIOS table (DMTF DSP0134): the Memory Device
// structures (type 17) and the slots of the system memory arrays (type 16).
// A pure function of the bytes, which may be
// - the structure table itself, as Linux gives it in
//   /sys/firmware/dmi/tables/DMI;
// - a `dmidecode --dump-bin` file: the 32-bit ("_SM_") or 64-bit ("_SM3_")
//   entry point, with the table at the offset the entry point gives;
// - the Windows GetSystemFirmwareTable('RSMB') blob: an 8-byte header
//   (calling method, major and minor version, DMI revision, table length),
//   then the table.
// A table that is not well formed is refused with the reason, never guessed
// at: a structure that runs past the end of the table, a string set without
// its end, bytes that are all zero. What shipped firmware does and dmidecode
// reads all the same is read, with a note in `memory.notes`: a handle given
// to two structures, and zero padding after the last structure where the
// end-of-table structure is missing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/machine.h"

namespace korvanex::report {

struct SmbiosResult {
    bool ok = false;
    MemoryModules memory;  // `known`, with modules, empty slots, slots and version; `source` left empty
    std::string error;     // why the bytes are refused: "structure at offset 120 (type 17) runs past ..."
};

SmbiosResult parse_smbios(std::string_view bytes);

// The most bytes read as an SMBIOS table (with a dmidecode entry point or
// the RSMB header before it): 1 MiB, sixteen times the largest table a
// 32-bit entry point can give and far above any firmware's, so that an
// endless file such as /dev/zero is refused at once.
constexpr std::size_t kMaxSmbiosBytes = std::size_t{1} << 20;

// The SMBIOS name of a Memory Type value (type 17, offset 12h): 0x1A
// "DDR4", 0x22 "DDR5"; "" for Unknown and values it does not name.
std::string memory_type_name(unsigned value);

}  // namespace korvanex::report
