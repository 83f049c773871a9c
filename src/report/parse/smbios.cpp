/*
 * Reads raw SMBIOS bytes, finds the structure table within them and lists the memory modules that
 * the table describes. frame recognises a 64-bit "_SM3_" entry point, a 32-bit "_SM_" one, a
 * legacy "_DMI_" one or an RSMB header, and otherwise takes all the bytes as the table. walk then
 * splits the table into Structures with their string sets, accepting repeated handles and a
 * missing end-of-table structure with a note for each. parse_smbios makes two passes. The first
 * uses type 16 arrays to tell system memory from other arrays and to count slots; the second reads
 * each type 17 device into an empty slot or a MemoryModule. Any error sets result.error and leaves
 * ok and memory.known false.
 */
#include "parse/smbios.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace korvanex::report {

namespace {

// Every structure starts with a type byte, a length byte and a two-byte handle, and the length
// counts this header.
constexpr std::size_t kHeaderBytes = 4;  // type, length, handle
constexpr unsigned kTypeMemoryArray = 16;
constexpr unsigned kTypeMemoryDevice = 17;
constexpr unsigned kTypeEndOfTable = 127;
constexpr unsigned kUseSystemMemory = 3;  // type 16's Use
// The shortest structures of SMBIOS 2.1.
constexpr std::size_t kMemoryArrayMinimum = 0x0F;
// Checked before any fixed offset below these minima is read. Fields past them are read only when
// the structure's length reaches them.
constexpr std::size_t kMemoryDeviceMinimum = 0x15;
constexpr std::size_t kRsmbHeader = 8;
constexpr std::size_t kEntryPoint64 = 0x18;
constexpr std::size_t kEntryPoint32 = 0x1F;
constexpr std::size_t kEntryPointLegacy = 0x0F;
// Size word values: FFFFh for unknown, 7FFFh for a size held in the extended double word, and bit
// 15 set for a size counted in KiB rather than MiB.
constexpr std::uint16_t kSizeUnknown = 0xFFFF;
constexpr std::uint16_t kSizeExtended = 0x7FFF;
constexpr std::uint16_t kSizeInKiB = 0x8000;
constexpr std::uint16_t kSpeedExtended = 0xFFFF;
constexpr std::uint32_t kExtendedMask = 0x7FFFFFFF;  // bit 31 is reserved
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kKiB = std::uint64_t{1} << 10;

// Little-endian readers with no bounds check; each caller checks the length first.
unsigned byte_at(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint16_t word_at(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(byte_at(b, at) | (byte_at(b, at + 1) << 8));
}
std::uint32_t dword_at(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(word_at(b, at)) | (static_cast<std::uint32_t>(word_at(b, at + 2)) << 16);
}
std::uint64_t qword_at(std::string_view b, std::size_t at) {
    return static_cast<std::uint64_t>(dword_at(b, at)) | (static_cast<std::uint64_t>(dword_at(b, at + 4)) << 32);
}

std::string hex(std::uint64_t value, int digits) {
    char text[32];
    // Pads to `digits` hex digits, so hex(0x1F, 4) gives "0x001F".
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

struct Structure {
    // offset is counted from the start of the table, not the file, and is used only in errors and
    // notes.
    std::size_t offset = 0;
    std::string_view formatted;  // the formatted area, header included
    std::vector<std::string_view> strings;

    // String number `index` of the set (1-based; 0: none), without the
    // padding firmware leaves around it; a number past the set is none.
    std::string text(std::size_t at) const {
        if (at >= formatted.size()) return "";
        const unsigned index = byte_at(formatted, at);
        if (index == 0 || index > strings.size()) return "";
        std::string_view s = strings[index - 1];
        while (!s.empty() && (s.back() == ' ' || s.front() == ' ')) {
            if (s.back() == ' ') s.remove_suffix(1);
            if (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        }
        return std::string(s);
    }
};

// Where the structures are, as the framing of the bytes says.
struct Framing {
    // table views into the caller's bytes, so those bytes must outlive the Framing and the
    // Structures built from it.
    std::string_view table;
    std::size_t count_limit = 0;  // the 32-bit entry point's number of structures; 0: none
    std::string version;
    std::string error;
};

// Exactly one framing is chosen, by the first anchor found at offset 0; version stays empty for
// bytes that are a bare table.
Framing frame(std::string_view bytes) {
    Framing f;
    const std::size_t size = bytes.size();
    auto starts = [&](std::string_view anchor) { return bytes.substr(0, anchor.size()) == anchor; };
    // With exact set, the whole length must lie inside the file. Without it the length is a
    // maximum and the table is cut at the file's end; an offset past the end fails either way.
    auto table_at = [&](std::uint64_t offset, std::uint64_t length, bool exact, const char* what) {
        if (offset > size || (exact && length > size - offset)) {
            f.error = std::string(what) + " puts the table at " + hex(offset, 8) + ", " + std::to_string(length) +
                      " bytes long, past the end of the file's " + std::to_string(size) +
                      " bytes: a truncated file, or an entry point without its table";
            return;
        }
        const std::uint64_t available = size - offset;
        f.table = bytes.substr(static_cast<std::size_t>(offset),
                               static_cast<std::size_t>(length < available ? length : available));
    };
    if (starts("_SM3_")) {
        if (size < kEntryPoint64) return f.error = "the 64-bit entry point is cut short", f;
        f.version = std::to_string(byte_at(bytes, 7)) + "." + std::to_string(byte_at(bytes, 8));
        // The maximum size of the table: it may end sooner, with type 127.
        table_at(qword_at(bytes, 0x10), dword_at(bytes, 0x0C), false, "the 64-bit entry point");
        // A 64-bit entry point whose table starts exactly at the end of the file leaves an empty
        // view, which gets its own error.
        if (f.error.empty() && f.table.empty()) f.error = "the 64-bit entry point's table is empty";
        return f;
    }
    if (starts("_SM_")) {
        if (size < kEntryPoint32) return f.error = "the 32-bit entry point is cut short", f;
        // The 32-bit entry point holds an intermediate "_DMI_" anchor at 10h; its table fields
        // follow that anchor.
        if (bytes.substr(0x10, 5) != "_DMI_") return f.error = "the 32-bit entry point has no \"_DMI_\" anchor", f;
        f.version = std::to_string(byte_at(bytes, 6)) + "." + std::to_string(byte_at(bytes, 7));
        table_at(dword_at(bytes, 0x18), word_at(bytes, 0x16), true, "the 32-bit entry point");
        // Caps walk at this many structures, even when the table has room for more.
        f.count_limit = word_at(bytes, 0x1C);
        return f;
    }
    if (starts("_DMI_")) {
        if (size < kEntryPointLegacy) return f.error = "the legacy entry point is cut short", f;
        const unsigned bcd = byte_at(bytes, 0x0E);
        // The legacy revision is one BCD byte, so 0x27 reads as "2.7".
        f.version = std::to_string(bcd >> 4) + "." + std::to_string(bcd & 0x0F);
        table_at(dword_at(bytes, 0x08), word_at(bytes, 0x06), true, "the legacy entry point");
        f.count_limit = word_at(bytes, 0x0C);
        return f;
    }
    // A structure's length is at least 4, so a second byte of 2 or 3 is the
    // major version of the RSMB header, not the start of a table.
    if (size >= 2 && byte_at(bytes, 0) <= 1 && (byte_at(bytes, 1) == 2 || byte_at(bytes, 1) == 3)) {
        if (size < kRsmbHeader) return f.error = "the RSMB header is cut short", f;
        // The version comes from bytes 1 and 2 of the header, and the table length from the double
        // word at 4.
        f.version = std::to_string(byte_at(bytes, 1)) + "." + std::to_string(byte_at(bytes, 2));
        const std::uint32_t length = dword_at(bytes, 4);
        if (length > size - kRsmbHeader) {
            f.error = "the RSMB header gives a table of " + std::to_string(length) + " bytes, but " +
                      std::to_string(size - kRsmbHeader) + " follow it";
            return f;
        }
        f.table = bytes.substr(kRsmbHeader, length);
        return f;
    }
    // No known header: the bytes are taken as the structure table itself.
    f.table = bytes;
    return f;
}

std::string structure_name(std::size_t offset, unsigned type) {
    return "structure at offset " + std::to_string(offset) + " (type " + std::to_string(type) + ")";
}

// An empty view counts as all zero, so an empty table is reported as not an SMBIOS table.
bool all_zero(std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; }

// The structures of a table, in order, up to the end-of-table structure.
// Firmware ships two things the standard does not allow, which dmidecode
// reads all the same, and so do we, with a note: a handle given to two
// structures, and no end-of-table structure, with zero bytes after the last
// structure up to the table's end.
bool walk(const Framing& f, std::vector<Structure>& structures, std::vector<std::string>& notes, std::string& error) {
    const std::string_view t = f.table;
    if (all_zero(t)) {
        error = "not an SMBIOS table: its " + std::to_string(t.size()) + " bytes are all zero";
        return false;
    }
    std::map<std::uint16_t, std::size_t> handles;
    std::set<std::uint16_t> repeated;
    std::size_t at = 0;
    // Stops at the table's end, or at count_limit structures when the entry point gave one.
    while (at < t.size() && (f.count_limit == 0 || structures.size() < f.count_limit)) {
        // Only after at least one structure: an all-zero table was rejected above, so trailing
        // zeros here are padding.
        if (at > 0 && all_zero(t.substr(at))) {
            notes.push_back("the table has no end-of-table structure (type 127); the " + std::to_string(t.size() - at) +
                            " zero bytes after the last structure, at offset " + std::to_string(at) +
                            ", are read as padding");
            break;
        }
        if (t.size() - at < kHeaderBytes) {
            error = "the table ends " + std::to_string(t.size() - at) + " bytes into a structure's header at offset " +
                    std::to_string(at);
            return false;
        }
        // Checked below before use: a length under the header size or past the table is an error,
        // not a truncation.
        const unsigned type = byte_at(t, at);
        const std::size_t length = byte_at(t, at + 1);
        const std::uint16_t handle = word_at(t, at + 2);
        if (length < kHeaderBytes) {
            error = structure_name(at, type) + " gives a length of " + std::to_string(length) +
                    " bytes, shorter than its own header";
            return false;
        }
        if (length > t.size() - at) {
            error = structure_name(at, type) + " is " + std::to_string(length) +
                    " bytes long and runs past the end of the table at " + std::to_string(t.size()) + " bytes";
            return false;
        }
        Structure s;
        s.offset = at;
        s.formatted = t.substr(at, length);
        // The string set: strings ended by NUL, the set by one more NUL (two
        // NULs when there is no string).
        std::size_t p = at + length;
        // A NUL right after the formatted area means an empty set, which must be a pair of NULs.
        if (p < t.size() && t[p] == '\0') {
            if (p + 1 >= t.size() || t[p + 1] != '\0') {
                error = structure_name(at, type) + " has an unterminated string set";
                return false;
            }
            p += 2;
        } else {
            for (;;) {
                const std::size_t end = t.find('\0', p);
                // A byte must follow each NUL so that the end of the set can be told apart from
                // another string.
                if (end == std::string_view::npos || end + 1 >= t.size()) {
                    error = structure_name(at, type) + " has an unterminated string set";
                    return false;
                }
                s.strings.push_back(t.substr(p, end - p));
                p = end + 1;
                if (t[p] == '\0') {
                    ++p;
                    break;
                }
            }
        }
        // Each structure is kept whatever its handle. repeated limits the note to one per handle,
        // naming the first two offsets that share it.
        if (const auto [earlier, fresh] = handles.emplace(handle, at); !fresh && repeated.insert(handle).second) {
            notes.push_back("handle " + hex(handle, 4) + " is given to the structures at offsets " +
                            std::to_string(earlier->second) + " and " + std::to_string(at) +
                            " (and perhaps more); as dmidecode does, each is read");
        }
        structures.push_back(s);
        // The end-of-table structure itself is kept before the walk stops.
        if (type == kTypeEndOfTable) break;
        at = p;
    }
    return true;
}

// A speed word (0: unknown) with its extended double word, which holds the
// speed when the word is FFFFh.
std::optional<std::uint32_t> speed(const Structure& s, std::size_t word, std::size_t extended) {
    const std::string_view f = s.formatted;
    if (f.size() < word + 2) return std::nullopt;
    const std::uint16_t value = word_at(f, word);
    if (value == 0) return std::nullopt;
    if (value != kSpeedExtended) return value;
    if (f.size() < extended + 4) return std::nullopt;
    const std::uint32_t wide = dword_at(f, extended) & kExtendedMask;
    if (wide == 0) return std::nullopt;
    return wide;
}

// Text that firmware puts in place of a real value; known_text turns it into an empty string.
bool is_placeholder(const std::string& text) {
    static const std::set<std::string> kPlaceholders = {"Unknown", "Not Specified", "NO DIMM",   "[Empty]",
                                                        "Empty",   "None",          "Undefined", "Not Installed"};
    return kPlaceholders.count(text) != 0;
}

std::string known_text(const Structure& s, std::size_t at) {
    std::string text = s.text(at);
    return is_placeholder(text) ? std::string() : text;
}

// The Form Factor byte (offset 0Eh).
std::string form_factor_name(unsigned value) {
    static const std::map<unsigned, const char*> kNames = {
        {0x01, "Other"}, {0x03, "SIMM"},   {0x04, "SIP"},         {0x05, "Chip"},  {0x06, "DIP"},
        {0x07, "ZIP"},   {0x08, "Proprietary Card"}, {0x09, "DIMM"}, {0x0A, "TSOP"}, {0x0B, "Row of chips"},
        {0x0C, "RIMM"},  {0x0D, "SODIMM"}, {0x0E, "SRIMM"},       {0x0F, "FB-DIMM"}, {0x10, "Die"}};
    const auto it = kNames.find(value);
    return it == kNames.end() ? std::string() : std::string(it->second);
}

// The Type Detail word (offset 13h): bit 13 registered (buffered), bit 14
// unbuffered, bit 15 LRDIMM.
std::string buffering_of(std::uint16_t detail) {
    // Bit 15 is tested first, so a word with both bit 13 and bit 15 set reads as load-reduced.
    if ((detail & (1u << 15)) != 0) return "load-reduced";
    if ((detail & (1u << 13)) != 0) return "registered";
    if ((detail & (1u << 14)) != 0) return "unbuffered";
    return "";
}

}  // namespace

// A code missing from the table gives an empty name rather than an error.
std::string memory_type_name(unsigned value) {
    static const std::map<unsigned, const char*> kNames = {
        {0x01, "Other"},        {0x03, "DRAM"},   {0x04, "EDRAM"},
        {0x05, "VRAM"},         {0x06, "SRAM"},   {0x07, "RAM"},
        {0x08, "ROM"},          {0x09, "Flash"},  {0x0A, "EEPROM"},
        {0x0B, "FEPROM"},       {0x0C, "EPROM"},  {0x0D, "CDRAM"},
        {0x0E, "3DRAM"},        {0x0F, "SDRAM"},  {0x10, "SGRAM"},
        {0x11, "RDRAM"},        {0x12, "DDR"},    {0x13, "DDR2"},
        {0x14, "DDR2 FB-DIMM"}, {0x18, "DDR3"},   {0x19, "FBD2"},
        {0x1A, "DDR4"},         {0x1B, "LPDDR"},  {0x1C, "LPDDR2"},
        {0x1D, "LPDDR3"},       {0x1E, "LPDDR4"}, {0x1F, "Logical non-volatile device"},
        {0x20, "HBM"},          {0x21, "HBM2"},   {0x22, "DDR5"},
        {0x23, "LPDDR5"},       {0x24, "HBM3"}};
    const auto it = kNames.find(value);
    return it == kNames.end() ? std::string() : std::string(it->second);
}

SmbiosResult parse_smbios(std::string_view bytes) {
    SmbiosResult result;
    // Empty input is rejected before framing.
    if (bytes.empty()) {
        result.error = "empty: no SMBIOS structures";
        return result;
    }
    const Framing framing = frame(bytes);
    if (!framing.error.empty()) {
        result.error = framing.error;
        return result;
    }
    std::vector<Structure> structures;
    if (!walk(framing, structures, result.memory.notes, result.error)) return result;

    MemoryModules& memory = result.memory;
    memory.smbios_version = framing.version;
    // The arrays that hold system memory, not flash or video memory.
    std::set<std::uint16_t> other_arrays;
    // emplace numbers the arrays 0, 1, 2 in table order; a repeated handle keeps the number it was
    // first given.
    std::map<std::uint16_t, std::uint32_t> system_arrays;  // handle: its number in table order
    bool system_array = false;
    std::uint32_t array_slots = 0;
    for (const Structure& s : structures) {
        if (byte_at(s.formatted, 0) != kTypeMemoryArray) continue;
        if (s.formatted.size() < kMemoryArrayMinimum) {
            result.error = structure_name(s.offset, kTypeMemoryArray) + " is " + std::to_string(s.formatted.size()) +
                           " bytes long, shorter than a Physical Memory Array (15 bytes)";
            return result;
        }
        if (byte_at(s.formatted, 5) != kUseSystemMemory) {
            other_arrays.insert(word_at(s.formatted, 2));
            continue;
        }
        system_array = true;
        system_arrays.emplace(word_at(s.formatted, 2), static_cast<std::uint32_t>(system_arrays.size()));
        // The slot count of each system array, the word at 0Dh, is summed over all system arrays.
        array_slots += word_at(s.formatted, 0x0D);
    }
    std::uint32_t devices = 0;
    for (const Structure& s : structures) {
        const std::string_view f = s.formatted;
        if (byte_at(f, 0) != kTypeMemoryDevice) continue;
        if (f.size() < kMemoryDeviceMinimum) {
            result.error = structure_name(s.offset, kTypeMemoryDevice) + " is " + std::to_string(f.size()) +
                           " bytes long, shorter than a Memory Device (21 bytes)";
            return result;
        }
        // Only devices whose array handle names a non-system array are skipped. A device pointing
        // at a handle with no type 16 structure is still counted.
        if (other_arrays.count(word_at(f, 4)) != 0) continue;
        ++devices;
        const std::string locator = s.text(0x10);
        const std::uint16_t size = word_at(f, 0x0C);
        // A size of 0 marks an empty slot; its locator and bank go into the parallel empty-slot
        // lists.
        if (size == 0) {
            memory.empty_slots.push_back(locator);
            memory.empty_slot_banks.push_back(s.text(0x11));
            continue;
        }
        MemoryModule m;
        m.locator = locator;
        m.bank_locator = s.text(0x11);
        // array is set only when the device's array handle names a system-memory array.
        if (const auto array = system_arrays.find(word_at(f, 4)); array != system_arrays.end()) m.array = array->second;
        m.form_factor = form_factor_name(byte_at(f, 0x0E));
        m.buffering = buffering_of(word_at(f, 0x13));
        if (size == kSizeExtended) {
            // The extended size is in MiB and is read only when the structure reaches 20h bytes; a
            // value of 0 leaves size_bytes unset.
            const std::uint32_t mib = f.size() >= 0x20 ? dword_at(f, 0x1C) & kExtendedMask : 0;
            if (mib != 0) m.size_bytes = mib * kMiB;
        } else if (size != kSizeUnknown && size != kSizeInKiB) {  // 8000h: 0 KiB, which says nothing
            // With bit 15 set the low 15 bits count KiB, so 8200h is 512 KiB, or 524288 bytes;
            // otherwise the word counts MiB, so 2000h is 8192 MiB.
            m.size_bytes =
                (size & kSizeInKiB) != 0 ? static_cast<std::uint64_t>(size & kSizeExtended) * kKiB : size * kMiB;
        }
        if (f.size() > 0x12) m.type = memory_type_name(byte_at(f, 0x12));
        // Rated speed is at 15h with its extended form at 54h, and configured speed at 20h with
        // 58h; a shorter structure leaves them unset.
        m.rated_mts = speed(s, 0x15, 0x54);
        m.configured_mts = speed(s, 0x20, 0x58);
        const std::uint16_t width = word_at(f, 0x0A);
        if (width != 0 && width != kSizeUnknown) m.data_width_bits = width;
        // Only the low four bits hold the rank, and 0 is taken as unknown.
        if (f.size() > 0x1B && (byte_at(f, 0x1B) & 0x0F) != 0) m.rank = byte_at(f, 0x1B) & 0x0F;
        m.manufacturer = known_text(s, 0x17);
        m.part_number = known_text(s, 0x1A);
        memory.modules.push_back(m);
    }
    // Slots come from the system arrays when any exists, otherwise from the number of counted
    // devices; with neither, slots keeps its default.
    if (system_array) {
        memory.slots = array_slots;
        memory.arrays = static_cast<std::uint32_t>(system_arrays.size());
    } else if (devices > 0) {
        memory.slots = devices;
    }
    memory.known = true;
    result.ok = true;
    return result;
}

}  // namespace korvanex::report
