// SMBIOS tables made in the tests, structure by structure as DMTF DSP0134
// lays them out: Physical Memory Array (type 16), Memory Device (type 17)
// and End-of-Table (type 127), framed as Linux, dmidecode --dump-bin and
// Windows hand them over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvanex::report::testing {

constexpr std::uint8_t kDdr4 = 0x1A;
constexpr std::uint8_t kDdr5 = 0x22;

inline void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A structure: its header, the rest of its formatted area, its string set.
inline std::string structure(std::uint8_t type, std::uint16_t handle, const std::string& rest,
                             const std::vector<std::string>& strings) {
    std::string s;
    put(s, type, 1);
    put(s, 4 + rest.size(), 1);
    put(s, handle, 2);
    s += rest;
    for (const std::string& text : strings) s += text + '\0';
    s += strings.empty() ? std::string(2, '\0') : std::string(1, '\0');
    return s;
}

// Type 16 of SMBIOS 2.1: system memory (or `use`), with `devices` slots.
inline std::string memory_array(std::uint16_t handle, std::uint16_t devices, std::uint8_t use = 3) {
    std::string rest;
    put(rest, 3, 1);           // location: system board
    put(rest, use, 1);         // use
    put(rest, 3, 1);           // error correction: none
    put(rest, 0x04000000, 4);  // maximum capacity, KiB: 64 GiB
    put(rest, 0xFFFE, 2);      // error information handle: not provided
    put(rest, devices, 2);
    return structure(16, handle, rest, {});
}

// A Memory Device's fields; the word fields hold what DSP0134 writes there
// (0: none installed, 0x7FFF: see the extended size, 0xFFFF: unknown or
// see the extended speed).
struct Dimm {
    std::string locator;
    std::string bank;
    std::uint16_t size = 0;  // MiB (bit 15 clear)
    std::uint8_t type = kDdr4;
    std::uint16_t speed = 0;
    std::uint16_t configured = 0;
    std::string part = "KVX-TEST-1";
    std::uint16_t width = 64;
    std::uint8_t rank = 1;
    std::uint32_t extended_size = 0;  // MiB
    std::uint32_t extended_speed = 0;
    std::uint32_t extended_configured = 0;
    std::size_t length = 0x5C;  // SMBIOS 3.3's; 0x22 for 2.7, 0x1B for 2.3
    std::uint16_t detail = 0x0080;  // synchronous; | 0x2000 registered, 0x4000 unbuffered, 0x8000 LRDIMM
    std::uint8_t form = 0x09;       // DIMM; 0x0D SODIMM
};

constexpr std::uint16_t kRegistered = 0x2000;
constexpr std::uint16_t kUnbuffered = 0x4000;
constexpr std::uint16_t kLoadReduced = 0x8000;

inline Dimm dimm(const std::string& locator, std::uint16_t size_mib, std::uint16_t speed, std::uint16_t configured,
                 const std::string& bank = "BANK 0", std::uint8_t type = kDdr4) {
    Dimm d;
    d.locator = locator;
    d.bank = bank;
    d.size = size_mib;
    d.speed = speed;
    d.configured = configured;
    d.type = type;
    return d;
}

inline Dimm empty_slot(const std::string& locator) {
    Dimm d = dimm(locator, 0, 0, 0);
    d.part = "NO DIMM";
    return d;
}

inline std::string memory_device(std::uint16_t handle, std::uint16_t array, const Dimm& d) {
    std::string f;
    put(f, array, 2);                                      // 04h physical memory array handle
    put(f, 0xFFFE, 2);                                     // 06h error information handle
    put(f, d.width == 0xFFFF ? 0xFFFF : d.width + 8u, 2);  // 08h total width (ECC bits)
    put(f, d.width, 2);                                    // 0Ah data width
    put(f, d.size, 2);                                     // 0Ch size
    put(f, d.form, 1);                                     // 0Eh form factor
    put(f, 0, 1);                                          // 0Fh device set
    put(f, 1, 1);                                          // 10h device locator: string 1
    put(f, 2, 1);                                          // 11h bank locator: string 2
    put(f, d.type, 1);                                     // 12h memory type
    put(f, d.detail, 2);                                   // 13h type detail
    put(f, d.speed, 2);                                    // 15h speed
    put(f, 3, 1);                                          // 17h manufacturer: string 3
    put(f, 0, 1);                                          // 18h serial number: none
    put(f, 0, 1);                                          // 19h asset tag: none
    put(f, 4, 1);                                          // 1Ah part number: string 4
    put(f, d.rank, 1);                                     // 1Bh attributes: rank
    put(f, d.extended_size, 4);                            // 1Ch extended size
    put(f, d.configured, 2);                               // 20h configured memory speed
    put(f, 1200, 2);                                       // 22h minimum voltage, mV
    put(f, 1200, 2);                                       // 24h maximum voltage
    put(f, 1200, 2);                                       // 26h configured voltage
    put(f, 0x03, 1);                                       // 28h memory technology: DRAM
    put(f, 0x0008, 2);                                     // 29h operating mode capability: volatile
    put(f, 0, 1);                                          // 2Bh firmware version: none
    put(f, 0, 2 * 4);                                      // 2Ch module and controller manufacturer and product IDs
    put(f, 0, 8 * 4);                                      // 34h non-volatile, volatile, cache and logical sizes
    put(f, d.extended_speed, 4);                           // 54h extended speed
    put(f, d.extended_configured, 4);                      // 58h extended configured memory speed
    f.resize(d.length - 4);
    return structure(17, handle, f, {d.locator, d.bank, d.size == 0 ? "NO DIMM" : "Kvx Memory", d.part});
}

inline std::string end_of_table(std::uint16_t handle) { return structure(127, handle, "", {}); }

// A whole table: one system memory array with a slot for each device, the
// devices, the end.
inline std::string table_of(const std::vector<Dimm>& dimms) {
    std::string t = memory_array(0x1000, static_cast<std::uint16_t>(dimms.size()));
    std::uint16_t handle = 0x1100;
    for (const Dimm& d : dimms) t += memory_device(handle++, 0x1000, d);
    return t + end_of_table(0xFEFF);
}

// One system memory array per socket, each with its devices.
inline std::string table_of_sockets(const std::vector<std::vector<Dimm>>& sockets) {
    std::string t;
    std::uint16_t handle = 0x1100;
    for (std::size_t s = 0; s < sockets.size(); ++s) {
        const auto array = static_cast<std::uint16_t>(0x1000 + s);
        t += memory_array(array, static_cast<std::uint16_t>(sockets[s].size()));
        for (const Dimm& d : sockets[s]) t += memory_device(handle++, array, d);
    }
    return t + end_of_table(0xFEFF);
}

// The Windows GetSystemFirmwareTable('RSMB') blob.
inline std::string rsmb(const std::string& table, std::uint8_t major = 3, std::uint8_t minor = 3) {
    std::string out;
    put(out, 0, 1);
    put(out, major, 1);
    put(out, minor, 1);
    put(out, 0, 1);
    put(out, table.size(), 4);
    return out + table;
}

// dmidecode --dump-bin: the entry point, padded to 20h, where the table
// follows; its address field rewritten to that offset.
inline std::string dump_64(const std::string& table) {
    std::string ep = "_SM3_";
    put(ep, 0, 1);     // checksum (not checked)
    put(ep, 0x18, 1);  // length
    put(ep, 3, 1);
    put(ep, 3, 1);
    put(ep, 0, 1);  // docrev
    put(ep, 1, 1);  // entry point revision
    put(ep, 0, 1);
    put(ep, table.size(), 4);  // maximum size
    put(ep, 0x20, 8);          // address
    ep.resize(0x20, '\0');
    return ep + table;
}

inline std::string dump_32(const std::string& table, std::uint16_t count) {
    std::string ep = "_SM_";
    put(ep, 0, 1);     // checksum
    put(ep, 0x1F, 1);  // length
    put(ep, 2, 1);
    put(ep, 8, 1);
    put(ep, 0x100, 2);  // maximum structure size
    put(ep, 0, 1);
    put(ep, 0, 5);  // formatted area
    ep += "_DMI_";
    put(ep, 0, 1);  // intermediate checksum
    put(ep, table.size(), 2);
    put(ep, 0x20, 4);  // address
    put(ep, count, 2);
    put(ep, 0x28, 1);  // BCD revision
    ep.resize(0x20, '\0');
    return ep + table;
}

}  // namespace korvanex::report::testing
