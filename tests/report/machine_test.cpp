// The machine under the figures: SMBIOS tables made here per DSP0134, the
// channel of a slot's name, a sysfs tree of caches and NUMA nodes, and the
// reading's findings at their limits.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/explain.h"
#include "analysis/this_machine.h"
#include "export/json.h"
#include "model/record.h"
#include "parse/memory_channels.h"
#include "parse/record_reader.h"
#include "parse/smbios.h"
#include "smbios_tables.h"
#include "temporary_folder.h"

namespace korvanex::report {
namespace {

namespace fs = std::filesystem;
using namespace korvanex::report::testing;

// Tests how the machine under a benchmark's figures is read. SMBIOS bytes built by the
// smbios_tables helpers go through parse_smbios, and machine_of wraps the parsed memory in a
// Machine with fixed caches and one NUMA node. explain then turns a Machine and a Figures into a
// Reading, whose findings are looked up by kind and figure and matched on fragments of their text.
// Other tests read slot names into channels and sockets, read a temporary sysfs tree through
// read_machine_layout and machine_from_layout, and send a record's machine section through JSON
// and back.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
// Parsed module sizes are checked against it: a module given as 16384 MiB is expected as 16 * kGiB
// bytes.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Keeps only the parsed memory. A failed parse is reported but does not stop the test, so the
// Machine then holds whatever memory the failed result carries. The rest is fixed: one unified L3
// of 32 MiB in one instance shared by eight processors, node 0 over "0-7", and no hypervisor, so
// cache verdicts are never the "unknown" a hypervisor gives.
Machine machine_of(const std::string& bytes) {
    const SmbiosResult parsed = parse_smbios(bytes);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    Machine m;
    m.memory = parsed.memory;
    m.caches = {{3, "unified", 32 * kMiB, 8, 1}};
    m.numa_nodes = {{0, "0-7"}};
    m.hypervisor = false;
    return m;
}

// The findings by kind; a kind met twice is joined with " | ".
std::map<std::string, std::string> findings(const Reading& r) {
    // operator[] makes an empty string the first time a kind is seen, so the first text goes in
    // without a separator and later ones follow " | ". Indexing the result with [] also adds empty
    // entries, which is why absence is checked with count before any such lookup of that kind.
    std::map<std::string, std::string> by_kind;
    for (const Finding& f : r.findings) {
        std::string& text = by_kind[f.kind];
        text += (text.empty() ? "" : " | ") + f.text;
    }
    return by_kind;
}

// One table case: its modules and empty slots in table order, the start the bandwidth finding must
// have, and fragments of the profile, channels or mixed findings by kind; any of those three kinds
// not listed must be absent.
struct TableCase {
    const char* name;
    std::vector<Dimm> dimms;
    const char* bandwidth;                        // the bandwidth finding starts so
    std::map<std::string, std::string> expected;  // more findings by kind: a part of their text
};

// A DDR5 module whose base size and speed fields hold the values that send the reader to the
// extended fields. The test expects 32768 to read as 32 GiB and the speeds as 6400 MT/s, so two of
// them give 2 x 6400 x 64 bits / 8 = 102.4 GB/s.
Dimm extended(const std::string& locator) {
    Dimm d = dimm(locator, 0x7FFF, 0xFFFF, 0xFFFF, "BANK 0", kDdr5);
    d.extended_size = 32768;
    d.extended_speed = 6400;
    d.extended_configured = 6400;
    return d;
}

// Eight channels, A to H, on socket 0. Each has a 32 GiB module rated and running at 3200 MT/s in
// slot 1 and an empty slot 2 on the same channel, so no channels finding is expected, and 8 x 3200
// x 8 bytes gives 204.8 GB/s.
std::vector<Dimm> server() {
    std::vector<Dimm> dimms;
    for (const char channel : std::string("ABCDEFGH")) {
        dimms.push_back(dimm(std::string("CPU0_DIMM_") + channel + "1", 32768, 3200, 3200, "NODE 0"));
        dimms.push_back(empty_slot(std::string("CPU0_DIMM_") + channel + "2"));
    }
    return dimms;
}

// A common EPYC board: twelve DDR5 RDIMMs, DIMM_P0_A0 to DIMM_P0_L0, rated
// 4800 and running at `configured`.
std::vector<Dimm> epyc(std::uint16_t configured, std::uint16_t detail = kRegistered) {
    // Each module's detail is the 0x0080 bit together with `detail`: the default gives registered
    // modules, and kLoadReduced gives load-reduced ones. At 4400 MT/s, twelve channels give 12 x
    // 4400 x 8 bytes = 422.4 GB/s.
    std::vector<Dimm> dimms;
    for (const char channel : std::string("ABCDEFGHIJKL")) {
        Dimm d = dimm(std::string("DIMM_P0_") + channel + "0", 32768, 4800, configured, "P0", kDdr5);
        d.detail = static_cast<std::uint16_t>(0x0080 | detail);
        dimms.push_back(d);
    }
    return dimms;
}

// Each case's modules become one table, read through machine_of and explained against a 512 MiB
// buffer and a 25.60 GB/s peak. The theoretical figure is channels x configured MT/s x 8 bytes: 2
// x 3200 x 8 = 51.2 GB/s, and with 2133 MT/s it is 34.128, printed as 34.1.
TEST(Smbios, CraftedTablesGiveTheirFindings) {
    // small and large differ in both size and part number, so the mixed finding names the smaller
    // one, DIMM_A1, as the module that sets the pace and quotes its part.
    Dimm small = dimm("DIMM_A1", 8192, 3200, 3200);
    small.part = "KVX-8G";
    Dimm large = dimm("DIMM_B1", 16384, 3200, 3200);
    large.part = "KVX-16G";
    // Same size as a plain module but another part number: the part_numbers_only case expects no
    // mixed finding from it.
    Dimm parts_differ = dimm("DIMM_B1", 8192, 3200, 3200);
    parts_differ.part = "OTHER-8G";
    // Rank 2 against the helper's rank 1 gives the "ranks 1 and 2" mixed finding.
    Dimm dual_rank = dimm("DIMM_B1", 8192, 3200, 3200);
    dual_rank.rank = 2;
    // Where a configured speed is unknown, the rated speed stands in and the slowest module sets
    // the figure. In configured_speed_unknown, DIMM_A1 counts at 3200 and DIMM_B1 at 2933, so 2 x
    // 2933 x 8 = 46.9 GB/s, given as "at most". Names that give no channel, such as "DIMM 0" on
    // "BANK 0", likewise yield only an upper bound.
    const std::vector<TableCase> cases = {
        {"ddr4_two_channels",
         {dimm("DIMM_A1", 8192, 3200, 3200), empty_slot("DIMM_A2"), dimm("DIMM_B1", 8192, 3200, 3200),
          empty_slot("DIMM_B2")},
         "2 channels x 3200 MT/s x 64 bits = 51.2 GB/s theoretical",
         {}},
        {"profile_off",
         {dimm("DIMM_A1", 8192, 3200, 2133), dimm("DIMM_B1", 8192, 3200, 2133)},
         "2 channels x 2133 MT/s x 64 bits = 34.1 GB/s",
         {{"profile", "DIMM_A1, DIMM_B1 run at 2133 MT/s, rated 3200 MT/s: enable the XMP/EXPO profile"}}},
        {"one_module",
         {dimm("DIMM_A1", 8192, 3200, 3200), empty_slot("DIMM_A2"), empty_slot("DIMM_B1"), empty_slot("DIMM_B2")},
         "1 channel x 3200 MT/s x 64 bits = 25.6 GB/s",
         {{"channels", "the one module sits on one channel while DIMM_B1, DIMM_B2 are free on another"}}},
        // Both slots on one channel: no second channel to fill.
        {"one_channel_board", {dimm("DIMM_A1", 8192, 3200, 3200), empty_slot("DIMM_A2")}, "1 channel x 3200", {}},
        {"one_module_unnamed_slots",
         {dimm("DIMM 0", 8192, 3200, 3200), empty_slot("DIMM 1")},
         "at most 1 channel x 3200",
         {{"channels", "the slot names do not say whether a free slot is on another channel: if the board's"}}},
        {"four_modules_two_channels",
         {dimm("DIMM_A1", 8192, 3200, 3200), dimm("DIMM_A2", 8192, 3200, 3200), dimm("DIMM_B1", 8192, 3200, 3200),
          dimm("DIMM_B2", 8192, 3200, 3200)},
         "2 channels x 3200 MT/s x 64 bits = 51.2 GB/s",
         {}},
        {"one_channel_of_two",
         {dimm("DIMM_A1", 8192, 3200, 3200), dimm("DIMM_A2", 8192, 3200, 3200), empty_slot("DIMM_B1"),
          empty_slot("DIMM_B2")},
         "1 channel x 3200 MT/s",
         {{"channels", "all 2 modules sit on one channel while DIMM_B1, DIMM_B2 are free on another"}}},
        // Two slots named alike, told apart by their banks.
        {"repeated_locators",
         {dimm("DIMM 1", 8192, 3200, 2133, "P0 CHANNEL A"), dimm("DIMM 1", 8192, 3200, 2133, "P0 CHANNEL B")},
         "2 channels x 2133 MT/s",
         {{"profile", "DIMM 1 (P0 CHANNEL A), DIMM 1 (P0 CHANNEL B) run at 2133 MT/s, rated 3200 MT/s: enable the "
                      "XMP/EXPO profile"}}},
        {"server_rdimms_below_rating",
         epyc(4400),
         "12 channels x 4400 MT/s x 64 bits = 422.4 GB/s",
         {{"profile", "DIMM_P0_A0, DIMM_P0_B0, DIMM_P0_C0, DIMM_P0_D0, DIMM_P0_E0, DIMM_P0_F0, DIMM_P0_G0, "
                      "DIMM_P0_H0, DIMM_P0_I0, DIMM_P0_J0, DIMM_P0_K0, DIMM_P0_L0 run at 4400 MT/s, rated 4800 "
                      "MT/s: registered server modules run below their rating when a channel holds two modules"}}},
        {"server_lrdimms_below_rating", epyc(4400, kLoadReduced), "12 channels x 4400 MT/s",
         {{"profile", "the firmware's memory speed setting"}}},
        // The speed it runs at unknown: its rating bounds the bandwidth, and
        // it is neither slow nor mixed.
        {"configured_speed_unknown",
         {dimm("DIMM_A1", 8192, 3200, 0), dimm("DIMM_B1", 8192, 3200, 2933)},
         "at most 2 channels x 2933 MT/s x 64 bits = 46.9 GB/s theoretical (an upper bound: a module's configured "
         "speed is unknown, so its rated speed is used)",
         {{"profile", "DIMM_B1 runs at 2933 MT/s, rated 3200 MT/s"}}},
        {"ddr5",
         {dimm("ChannelA-DIMM0", 16384, 4800, 4800, "BANK 0", kDdr5),
          dimm("ChannelB-DIMM0", 16384, 4800, 4800, "BANK 0", kDdr5)},
         "2 channels x 4800 MT/s x 64 bits = 76.8 GB/s",
         {}},
        {"mixed_sizes",
         {small, large},
         "2 channels x 3200 MT/s x 64 bits = 51.2 GB/s",
         {{"mixed", "mixed modules, memory per channel 8 GiB and 16 GiB: DIMM_A1 (8 GiB, 3200 MT/s, KVX-8G) "
                    "sets the pace"}}},
        // Part numbers alone, or sizes that balance on each channel, change
        // no bandwidth.
        {"part_numbers_only", {dimm("DIMM_A1", 8192, 3200, 3200), parts_differ}, "2 channels x 3200", {}},
        {"balanced_channels",
         {small, dimm("DIMM_A2", 16384, 3200, 3200), dimm("DIMM_B1", 16384, 3200, 3200),
          dimm("DIMM_B2", 8192, 3200, 3200)},
         "2 channels x 3200",
         {}},
        {"mixed_ranks", {dimm("DIMM_A1", 8192, 3200, 3200), dual_rank}, "2 channels", {{"mixed", "ranks 1 and 2"}}},
        {"mixed_speeds",
         {dimm("DIMM_A1", 8192, 3200, 3200), dimm("DIMM_B1", 8192, 2666, 2666)},
         "2 channels x 2666 MT/s",
         {{"mixed", "DIMM_B1 (8 GiB, 2666 MT/s, KVX-TEST-1) sets the pace: every module runs at the slowest"}}},
        {"server_eight_channels", server(), "8 channels x 3200 MT/s x 64 bits = 204.8 GB/s", {}},
        {"extended_fields",
         {extended("DIMM_A1"), extended("DIMM_B1")},
         "2 channels x 6400 MT/s x 64 bits = 102.4 GB/s",
         {}},
        {"no_channel_in_the_names",
         {dimm("DIMM 0", 8192, 3200, 3200, "BANK 0"), dimm("DIMM 1", 8192, 3200, 3200, "BANK 1")},
         "at most 2 channels x 3200 MT/s x 64 bits = 51.2 GB/s theoretical (an upper bound",
         {}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        Figures figures;
        figures.buffer_bytes = 512 * kMiB;
        figures.peak_gbps = 25.6;
        const Reading reading = explain(machine_of(table_of(c.dimms)), figures);
        std::map<std::string, std::string> found = findings(reading);
        // rfind(prefix, 0) is 0 only when the finding starts with the prefix; a missing finding is
        // an empty string and fails.
        EXPECT_EQ(found["bandwidth"].rfind(c.bandwidth, 0), 0u) << found["bandwidth"];
        EXPECT_NE(found["bandwidth"].find("the peak of 25.60 GB/s is"), std::string::npos) << found["bandwidth"];
        // Covers the three cases whose names begin with "server". Where they have a profile
        // finding, the registered case expects the two-modules-per-channel reason and the
        // load-reduced one the firmware's speed setting.
        if (std::string(c.name).rfind("server", 0) == 0 && found.count("profile") != 0) {
            EXPECT_EQ(found.at("profile").find("XMP"), std::string::npos) << "servers have no memory profile";
        }
        for (const auto& [kind, text] : c.expected) {
            EXPECT_NE(found[kind].find(text), std::string::npos) << kind << ": " << found[kind];
        }
        // Runs after the lookups above, which index only the bandwidth kind and the listed kinds,
        // so these count checks see no empty entries added by them.
        for (const char* kind : {"profile", "channels", "mixed"}) {
            if (c.expected.count(kind) == 0) {
                EXPECT_EQ(found.count(kind), 0u) << kind << ": " << found[kind];
            }
        }
    }
}

// The same modules are read from four framings: the bare table, the table inside an RSMB header,
// and the two entry-point dumps. The dumps also carry a device after the end-of-table structure,
// which must not be read, so every framing gives the same three modules.
TEST(Smbios, ModulesAndTheirFieldsWhateverTheFraming) {
    // Cut to an older structure length that leaves out the configured speed and rank; both read
    // back as absent, and the part "Unknown" reads as empty.
    Dimm old = dimm("DIMM_B1", 0x8000 | 512, 1600, 0, "BANK 1");  // 512 KiB, SMBIOS 2.3: no configured speed
    old.length = 0x1B;
    old.part = "Unknown";
    // A size and width of 0xFFFF, rank 0 and speeds of 0 must read back as absent rather than as
    // numbers.
    Dimm unknown = dimm("DIMM_C1", 0xFFFF, 0, 0);
    unknown.width = 0xFFFF;
    unknown.rank = 0;
    // The first array's device lies in an array that is not system memory, so it is neither a
    // module nor a slot. The four slots counted are the second array's, and its empty slot goes to
    // empty_slots rather than to modules.
    std::string table = memory_array(0x0F00, 4, 0x0A) +  // flash, not system memory
                        memory_device(0x0F01, 0x0F00, dimm("ROM", 16, 0, 0)) + memory_array(0x1000, 4) +
                        memory_device(0x1101, 0x1000, dimm("DIMM_A1", 16384, 3200, 2933, "BANK 0", kDdr4)) +
                        memory_device(0x1102, 0x1000, old) + memory_device(0x1103, 0x1000, unknown) +
                        memory_device(0x1104, 0x1000, empty_slot("DIMM_D1")) + end_of_table(0x1200);
    std::string after_end = table + memory_device(0x1300, 0x1000, dimm("AFTER", 1, 1, 1));
    const std::vector<std::pair<const char*, std::string>> framings = {
        {"raw", table}, {"rsmb", rsmb(table)}, {"dump_64", dump_64(after_end)}, {"dump_32", dump_32(after_end, 7)}};
    for (const auto& [name, bytes] : framings) {
        SCOPED_TRACE(name);
        const SmbiosResult r = parse_smbios(bytes);
        ASSERT_TRUE(r.ok) << r.error;
        // DIMM_A1, the shortened module and the unknown one, in table order; ROM, DIMM_D1 and
        // AFTER are left out.
        ASSERT_EQ(r.memory.modules.size(), 3u);
        EXPECT_EQ(r.memory.slots, 4u);
        EXPECT_EQ(r.memory.empty_slots, std::vector<std::string>{"DIMM_D1"});
        const MemoryModule& a = r.memory.modules[0];
        EXPECT_EQ(a.locator, "DIMM_A1");
        EXPECT_EQ(a.bank_locator, "BANK 0");
        EXPECT_EQ(a.size_bytes, 16 * kGiB);
        EXPECT_EQ(a.type, "DDR4");
        EXPECT_EQ(a.rated_mts, 3200u);
        EXPECT_EQ(a.configured_mts, 2933u);
        EXPECT_EQ(a.data_width_bits, 64u);
        EXPECT_EQ(a.rank, 1u);
        // Manufacturer and part come from the dimm helper's defaults, which the call above does
        // not override.
        EXPECT_EQ(a.manufacturer, "Kvx Memory");
        EXPECT_EQ(a.part_number, "KVX-TEST-1");
        const MemoryModule& b = r.memory.modules[1];
        EXPECT_EQ(b.size_bytes, 512u * 1024u);
        EXPECT_EQ(b.rated_mts, 1600u);
        EXPECT_FALSE(b.configured_mts);
        EXPECT_FALSE(b.rank);
        EXPECT_EQ(b.part_number, "");
        const MemoryModule& c = r.memory.modules[2];
        EXPECT_FALSE(c.size_bytes);
        EXPECT_FALSE(c.rated_mts);
        EXPECT_FALSE(c.data_width_bits);
        EXPECT_FALSE(c.rank);
    }
    // Only a framing carries a version; these two pin what the RSMB header and the 32-bit dump
    // written here give.
    EXPECT_EQ(parse_smbios(rsmb(table)).memory.smbios_version, "3.3");
    EXPECT_EQ(parse_smbios(dump_32(table, 7)).memory.smbios_version, "2.8");
}

// FFFFh sends the reader to the extended speed; 0 there is unknown too, not
// "0 MT/s".
TEST(Smbios, AnExtendedSpeedOfZeroIsUnknown) {
    Dimm d = extended("DIMM_A1");
    d.extended_speed = 0;
    d.extended_configured = 0;
    const SmbiosResult r =
        parse_smbios(memory_array(0x1000, 1) + memory_device(0x1101, 0x1000, d) + end_of_table(0x1200));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.memory.modules.size(), 1u);
    EXPECT_FALSE(r.memory.modules[0].rated_mts);
    EXPECT_FALSE(r.memory.modules[0].configured_mts);
    // The size still comes from the extended size field while both speeds are unknown, so one
    // unknown field does not hide the others.
    EXPECT_EQ(r.memory.modules[0].size_bytes, 32 * kGiB);
}

// Each input must give ok false and an error that holds its fragment.
TEST(Smbios, MalformedTablesAreRefusedWithTheReason) {
    const std::string good = table_of({dimm("DIMM_A1", 8192, 3200, 3200)});
    const std::string device = memory_device(0x1100, 0x1000, dimm("DIMM_A1", 8192, 3200, 3200));
    std::string too_long = device;
    // Byte 1 of a structure is its length, so 0xF0 claims 240 bytes, more than the table holds.
    too_long[1] = static_cast<char>(0xF0);
    std::string below_header = device;
    // A length of 3 is less than the four-byte structure header.
    below_header[1] = 3;
    // A type 17 structure with a 12-byte formatted part, too short for the Memory Device fields.
    std::string short_device = structure(17, 0x1100, std::string(12, '\0'), {});
    std::string past_file = dump_64(good);
    past_file[0x11] = 0x10;  // the table at 1020h, beyond the file
    // Dropping the last byte loses the string set's final NUL. The "\x7F\x04" input replaces the
    // table's last six bytes with two header bytes of a type 127 structure. The 4096 zero bytes
    // are refused rather than read as empty structures.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "empty"},
        {too_long, "(type 17) is 240 bytes long and runs past the end of the table"},
        {below_header, "shorter than its own header"},
        {good.substr(0, good.size() - 1), "unterminated string set"},
        {device.substr(0, 0x5C + 3), "unterminated string set"},
        {std::string(4096, '\0'), "not an SMBIOS table: its 4096 bytes are all zero"},
        {good.substr(0, good.size() - 6) + "\x7F\x04", "2 bytes into a structure's header"},
        {short_device + end_of_table(1), "shorter than a Memory Device"},
        {rsmb(good).substr(0, 40), "the RSMB header gives a table of"},
        {past_file, "past the end of the file"},
        {dump_32(good, 3).substr(0, 0x30), "past the end of the file"},
        {std::string("_SM3_\x01", 6), "the 64-bit entry point is cut short"},
    };
    for (const auto& [bytes, reason] : cases) {
        const SmbiosResult r = parse_smbios(bytes);
        EXPECT_FALSE(r.ok) << reason;
        EXPECT_NE(r.error.find(reason), std::string::npos) << reason << ": " << r.error;
    }
}

// What shipped firmware writes and dmidecode reads: read, with a note.
TEST(Smbios, FirmwareQuirksAreReadWithANote) {
    // A duplicate handle, zero padding where the end-of-table structure should be, and the same
    // padding inside a 64-bit dump. Each is still read as two modules, with exactly one note
    // naming the quirk.
    const std::string a = memory_device(0x1100, 0x1000, dimm("DIMM_A1", 8192, 3200, 3200));
    const std::string b = memory_device(0x1100, 0x1000, dimm("DIMM_B1", 8192, 3200, 3200));
    const std::string array = memory_array(0x1000, 2);
    const struct {
        const char* name;
        std::string bytes;
        const char* note;
    } cases[] = {
        {"duplicate handle", array + a + b + end_of_table(0xFEFF),
         "handle 0x1100 is given to the structures at offsets"},
        {"padding without end-of-table",
         array + a + memory_device(0x1101, 0x1000, dimm("DIMM_B1", 8192, 3200, 3200)) + std::string(1000, '\0'),
         "the table has no end-of-table structure (type 127); the 1000 zero bytes after the last structure"},
        {"padding in a dmidecode file", dump_64(array + a + memory_device(0x1101, 0x1000, dimm("DIMM_B1", 1, 1, 1)) +
                                                std::string(64, '\0')),
         "the 64 zero bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SmbiosResult r = parse_smbios(c.bytes);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.memory.modules.size(), 2u);
        ASSERT_EQ(r.memory.notes.size(), 1u);
        EXPECT_NE(r.memory.notes[0].find(c.note), std::string::npos) << r.memory.notes[0];
    }
}

// Type Detail and form factor: what says a module is a server's.
TEST(Smbios, TypeDetailAndFormFactor) {
    Dimm registered = dimm("DIMM_A1", 32768, 4800, 4800, "P0", kDdr5);
    registered.detail = 0x0080 | kRegistered;
    Dimm load_reduced = registered;
    load_reduced.locator = "DIMM_B1";
    load_reduced.detail = 0x0080 | kLoadReduced;
    Dimm laptop = dimm("DIMM_C1", 8192, 3200, 3200);
    laptop.detail = 0x0080 | kUnbuffered;
    laptop.form = 0x0D;
    Dimm plain = dimm("DIMM_D1", 8192, 3200, 3200);
    // Buffering comes from the detail flags and stays empty when no flag is set. The form code
    // 0x0D reads as SODIMM, and the helper's default reads as DIMM.
    const SmbiosResult r = parse_smbios(table_of({registered, load_reduced, laptop, plain}));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.memory.modules.size(), 4u);
    EXPECT_EQ(r.memory.modules[0].buffering, "registered");
    EXPECT_EQ(r.memory.modules[1].buffering, "load-reduced");
    EXPECT_EQ(r.memory.modules[2].buffering, "unbuffered");
    EXPECT_EQ(r.memory.modules[2].form_factor, "SODIMM");
    EXPECT_EQ(r.memory.modules[3].buffering, "");
    EXPECT_EQ(r.memory.modules[3].form_factor, "DIMM");
    // The module lies in the table's first memory array, index 0.
    EXPECT_EQ(r.memory.modules[3].array, 0u);
}

TEST(MemoryChannels, TheStylesFirmwareNamesSlotsIn) {
    struct Name {
        const char* locator;
        const char* bank;
        const char* channel;  // "": none
        int socket;           // -1: none
    };
    // The channel is written "SOCKET/LETTER", with an empty socket part when none is named, and
    // the socket is the number as written: CPU0 is 0, P1 and PROC 1 are 1. The bank can supply the
    // channel the locator lacks ("A1" with "CHANNEL A"). "P1-DIMMA1" with bank
    // "P0_Node0_Channel0_Dimm0" takes its channel from the bank but its socket, 1, from the
    // locator. Names without a channel letter, such as "DIMM 0" or "XMM1", give no channel even
    // where a socket is known.
    const std::vector<Name> names = {
        {"ChannelA-DIMM0", "BANK 0", "/A", -1},
        {"ChannelB-DIMM1", "BANK 2", "/B", -1},
        {"Controller1-ChannelA-DIMM0", "BANK 0", "CONTROLLER1/A", -1},
        {"DIMM 0", "P0 CHANNEL A", "P0/A", 0},
        {"DIMM 1", "P0 CHANNEL B", "P0/B", 0},
        {"P1-DIMMA1", "P0_Node0_Channel0_Dimm0", "P0NODE0/0", 1},
        {"P1-DIMMA1", "", "P1/A", 1},
        {"P2-DIMMF2", "", "P2/F", 2},
        {"CH A DIMM 0", "", "/A", -1},
        {"CPU1_CH0_DIMM0", "", "CPU1/0", 1},
        {"DIMM_A1", "BANK 0", "/A", -1},
        {"DIMM_A2", "BANK 1", "/A", -1},
        {"DIMMB1", "", "/B", -1},
        {"CPU0_DIMM_C1", "NODE 0", "CPU0/C", 0},
        {"CPU1_DIMM_C1", "NODE 1", "CPU1/C", 1},
        {"CPU1_DIMM_A1", "", "CPU1/A", 1},
        {"DIMM_P0_A0", "P0", "P0/A", 0},
        {"DIMM_P0_L0", "P0", "P0/L", 0},
        {"DIMM_P1_A0", "P1", "P1/A", 1},
        {"A1", "CHANNEL A", "/A", -1},
        {"A1", "P0 CHANNEL A", "P0/A", 0},
        {"A1", "", "", -1},  // a socket's letter and a slot on some servers, not a channel
        {"PROC 1 DIMM 1", "", "", 1},
        {"PROC 2 DIMM 12", "", "", 2},
        {"Node0_Dimm1", "", "", 0},
        {"Node1_Dimm0", "", "", 1},
        {"DIMM 0", "BANK 0", "", -1},
        {"DIMM1", "", "", -1},
        {"Bottom-Slot 1(left)", "BANK 0", "", -1},
        {"XMM1", "", "", -1},
        {"CACHE", "", "", -1},
        {"CPUX_DIMM", "", "", -1},
    };
    for (const Name& n : names) {
        const auto channel = memory_channel(n.locator, n.bank);
        EXPECT_EQ(channel.value_or(""), n.channel) << n.locator << " / " << n.bank;
        const auto socket = memory_socket(n.locator, n.bank);
        // An absent socket compares as -1, the table's mark for none.
        EXPECT_EQ(socket ? static_cast<int>(*socket) : -1, n.socket) << n.locator << " / " << n.bank;
    }
}

// A sysfs tree in `root` of `cpus` processors: private L1d and L2, an L3 of
// `l3_kib` shared by all, and one NUMA node per `node_cpus` processors.
const fs::path& sysfs_tree(const fs::path& root, int cpus, std::uint64_t l3_kib, int node_cpus) {
    // Missing parent directories are made first, and each value is written with a trailing
    // newline, which the reader has to strip.
    auto write = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text << "\n";
    };
    // For 8 processors this is "0-7", the shared list of the one L3.
    const std::string all = "0-" + std::to_string(cpus - 1);
    for (int cpu = 0; cpu < cpus; ++cpu) {
        // L1d and L2 list only their own processor, so each is private. L3 lists every processor,
        // so the 8 index2 directories at level 3 describe one cache.
        const fs::path cache = root / "sys/devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "cache";
        const struct {
            const char* level;
            const char* type;
            std::string size;
            std::string shared;
        } indexes[] = {{"1", "Data", "48K", std::to_string(cpu)},
                       {"2", "Unified", "2048K", std::to_string(cpu)},
                       {"3", "Unified", std::to_string(l3_kib) + "K", all}};
        for (int i = 0; i < 3; ++i) {
            const fs::path index = cache / ("index" + std::to_string(i));
            write(index / "level", indexes[i].level);
            write(index / "type", indexes[i].type);
            write(index / "size", indexes[i].size);
            write(index / "shared_cpu_list", indexes[i].shared);
        }
    }
    // With 8 processors and 4 per node this writes node0 "0-3" and node1 "4-7". The loop stops
    // once a node would start at or past `cpus`.
    for (int node = 0; node * node_cpus < cpus; ++node) {
        write(root / "sys/devices/system/node" / ("node" + std::to_string(node)) / "cpulist",
              std::to_string(node * node_cpus) + "-" + std::to_string(node * node_cpus + node_cpus - 1));
    }
    return root;
}

TEST(MachineLayout, SysfsTreeGivesCachesNodesAndWhyTheModulesAreUnknown) {
    const korvanex::testing::TemporaryFolder temporary("machine-two-nodes");
    const fs::path root = sysfs_tree(temporary.path(), 8, 32768, 4);
    const platform::MachineLayout layout = platform::read_machine_layout(root.string());
    // The 24 index directories collapse into three caches by level and type, each with an instance
    // count and a shared_by count derived from the shared lists. No DMI file exists yet, so the
    // SMBIOS state is Missing.
    ASSERT_EQ(layout.caches.size(), 3u);
    EXPECT_EQ(layout.caches[0].size_bytes, 48u * 1024u);
    EXPECT_EQ(layout.caches[0].instances, 8u);
    EXPECT_EQ(layout.caches[0].shared_by, 1u);
    EXPECT_EQ(layout.caches[2].type, "unified");
    EXPECT_EQ(layout.caches[2].instances, 1u);
    EXPECT_EQ(layout.caches[2].shared_by, 8u);
    ASSERT_EQ(layout.numa_nodes.size(), 2u);
    EXPECT_EQ(layout.numa_nodes[1].processors, (std::vector<std::uint32_t>{4, 5, 6, 7}));
    EXPECT_EQ(layout.smbios.state, platform::TableState::Missing);

    const MachineResult machine = machine_from_layout(layout, "");
    ASSERT_TRUE(machine.ok);
    // The last-level cache is the 32768K L3, 32 MiB. With no table, the reason names its absence
    // and notes that some virtual machines have none.
    EXPECT_EQ(last_level_cache_bytes(machine.machine), 32 * kMiB);
    EXPECT_NE(machine.machine.memory.unknown_reason.find("no SMBIOS table"), std::string::npos);
    EXPECT_NE(machine.machine.memory.unknown_reason.find("(some virtual machines have none)"), std::string::npos);
    // In a container: a marker file, or a container runtime in the cgroup.
    for (const auto& [file, text] : {std::pair<std::string, std::string>{".dockerenv", ""},
                                     {"run/.containerenv", ""},
                                     {"proc/1/cgroup", "0::/system.slice/docker-4f1c.scope\n"},
                                     {"proc/self/cgroup", "0::/kubepods/besteffort/pod1\n"}}) {
        // Each marker is written, checked and removed before the next one, so each case shows that
        // one marker alone is enough.
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
        const platform::MachineLayout inside = platform::read_machine_layout(root.string());
        EXPECT_TRUE(inside.container) << file;
        EXPECT_NE(machine_from_layout(inside, "").machine.memory.unknown_reason.find(
                      "is not there (the container hides /sys/firmware)"),
                  std::string::npos)
            << file;
        fs::remove(root / file);
    }
    // A cgroup path without a container runtime in it is not taken as a container.
    std::ofstream(root / "proc/1/cgroup") << "0::/init.scope\n";
    EXPECT_FALSE(platform::read_machine_layout(root.string()).container);
    // Default figures carry no buffer or rates, so the numa and modules findings here come from
    // the machine alone.
    const auto found = findings(explain(machine.machine, {}));
    EXPECT_NE(found.at("numa").find("2 NUMA nodes (0: 0-3; 1: 4-7): one thread fills the buffer"), std::string::npos);
    EXPECT_NE(found.at("modules").find("the memory modules are unknown"), std::string::npos);
    EXPECT_EQ(found.at("modules").find("run as root"), std::string::npos) << "root does not help without a table";
    Machine not_root = machine.machine;
    // With only the reason changed to not-root, the advice to run as root or give a table file
    // appears; the missing-table case must not give it.
    not_root.memory.unknown_reason = "not root: /sys/firmware/dmi/tables/DMI is readable only by root";
    EXPECT_NE(findings(explain(not_root, {})).at("modules").find("run as root, or give --smbios FILE"),
              std::string::npos);

    // The table beside them, then one that is malformed: the modules, then
    // the reason they are unknown.
    const fs::path dmi = root / "sys/firmware/dmi/tables/DMI";
    fs::create_directories(dmi.parent_path());
    // A valid one-module table at the DMI path is found by read_machine_layout and read into one
    // module.
    std::ofstream(dmi, std::ios::binary) << table_of({dimm("DIMM_A1", 8192, 3200, 3200)});
    EXPECT_EQ(machine_from_layout(platform::read_machine_layout(root.string()), "").machine.memory.modules.size(), 1u);
    // Opening without append truncates, so these four bytes replace the good table. They do not
    // parse, and the machine then marks its memory unknown with "malformed" in the reason rather
    // than failing.
    std::ofstream(dmi, std::ios::binary) << std::string("\x11\x40\x00\x11", 4);
    const Machine broken = machine_from_layout(platform::read_machine_layout(root.string()), "").machine;
    EXPECT_FALSE(broken.memory.known);
    EXPECT_NE(broken.memory.unknown_reason.find("malformed"), std::string::npos);
}

// Caches of `processors` logical processors: private 48 KiB L1d and 2 MiB
// L2, and `l3_instances` L3 instances of `l3` bytes.
Machine caches_of(std::uint32_t processors, std::uint64_t l3, std::uint32_t l3_instances) {
    // Each entry is level, type, size, processors sharing one instance, and instance count. The L3
    // is split evenly, so caches_of(64, 32 MiB, 8) gives eight 32 MiB instances shared by 8 each.
    // The 32 KiB instruction cache is counted in no reach below: one thread reaches 48 KiB + 2 MiB
    // + L3.
    Machine m;
    m.caches = {{1, "data", 48 * 1024, 1, processors},
                {1, "instruction", 32 * 1024, 1, processors},
                {2, "unified", 2 * kMiB, 1, processors},
                {3, "unified", l3, processors / l3_instances, l3_instances}};
    m.hypervisor = false;
    return m;
}

// The findings of a kind and figure, by verdict and text.
Finding finding(const Reading& r, const std::string& kind, const std::string& figure = "") {
    // Returns the first finding of that kind and figure, or an empty Finding with empty verdict
    // and text, so a missing finding fails the comparisons instead of stopping the test.
    for (const Finding& f : r.findings) {
        if (f.kind == kind && f.figure == figure) return f;
    }
    return {};
}

TEST(Explain, CacheOfOneThreadAndOfAllThreadsAtTheLimits) {
    // One thread reaches 48 KiB + 2 MiB + 16 MiB = 18.05 MiB as printed;
    // 4 x that is 72.20 MiB.
    const Machine machine = caches_of(4, 16 * kMiB, 1);
    // 1048576 / 100 is 10485 in integer division; adding 1 makes 10486 bytes, just over 0.01 MiB.
    const std::uint64_t hundredth = kMiB / 100 + 1;  // prints as 0.01 MiB more
    // The verdicts follow the printed figures. 18 MiB + kMiB/20 is 18.05 MiB, above the exact
    // reach of 18.046875 MiB, yet it "fits"; one hundredth more is "partly". It stays partly up to
    // 4 x 18.05 = 72.20 MiB and is memory from there. The advice is the next whole MiB at or above
    // 72.20, which is 73.
    const std::vector<std::tuple<std::uint64_t, const char*, std::string>> cases = {
        {18 * kMiB + kMiB / 20, "fits",
         "the single-thread figure: the 18.05 MiB buffer fits in the 18.05 MiB of cache one thread reaches "
         "(L1 48 KiB + L2 2 MiB + L3 16 MiB): cache bandwidth, not memory bandwidth; use --size-mb 73 or more"},
        {18 * kMiB + kMiB / 20 + hundredth, "partly", "the 18.06 MiB buffer is under 4 x the 18.05 MiB"},
        {72 * kMiB + kMiB / 5 - hundredth, "partly", "(72.20 MiB): partly cache; use --size-mb 73 or more"},
        {72 * kMiB + kMiB / 5, "memory", "the 72.20 MiB buffer is at least 4 x the 18.05 MiB of cache one thread "
                                         "reaches (L1 48 KiB + L2 2 MiB + L3 16 MiB): memory bandwidth"},
    };
    for (const auto& [buffer, verdict, text] : cases) {
        Figures figures;
        figures.buffer_bytes = buffer;
        figures.single_gbps = 10.0;
        const Finding f = finding(explain(machine, figures), "cache", "single");
        EXPECT_EQ(f.verdict, verdict) << f.text;
        EXPECT_NE(f.text.find(text), std::string::npos) << f.text;
    }
    // With no figures, one finding gives both reaches. All four processors reach 4 x (48 KiB + 2
    // MiB) + 16 MiB = 24.1875 MiB, printed as 24.19, and 4 x 24.19 = 96.76 rounds up to the
    // advised 97.
    const Finding alone = finding(explain(machine, {}), "cache");
    EXPECT_NE(alone.text.find("one thread reaches 18.05 MiB of cache (L1 48 KiB + L2 2 MiB + L3 16 MiB), all "
                              "processors 24.19 MiB: for memory bandwidth, use --size-mb 97 or more"),
              std::string::npos)
        << alone.text;
}

// Each figure against the caches its threads reach, and advice within the
// benchmark's largest size.
TEST(Explain, EachFigureAgainstTheCachesItsThreadsReach) {
    struct Case {
        const char* name;
        Machine machine;
        std::uint64_t buffer;
        std::int64_t threads;
        const char* single;
        const char* peak;
        std::vector<std::string> texts;
    };
    // In eight_l3_instances, one thread reaches 48 KiB + 2 MiB + 32 MiB = 34.05 MiB, and 256 is
    // over 4 x 34.05, so memory; 64 threads reach 3 + 128 + 8 x 32 = 387 MiB, which holds 256.
    // Four threads share one L3 instance and reach 0.19 + 8 + 32 = 40.19 MiB. In huge_l3 one
    // thread reaches 1154.05 MiB, and all 16 reach 32.75 + 2304 = 2336.75 MiB.
    const std::vector<Case> cases = {
        // 8 x 32 MiB of L3: one thread reaches one 32 MiB instance.
        {"eight_l3_instances", caches_of(64, 32 * kMiB, 8), 256 * kMiB, 64, "memory", "fits",
         {"the 256.00 MiB buffer is at least 4 x the 34.05 MiB of cache one thread reaches",
          "fits in the 387.00 MiB of cache the run's threads reach (64 x L1 48 KiB + 64 x L2 2 MiB + 8 x L3 32 MiB)"}},
        // Fewer threads than processors reach fewer instances.
        {"four_threads", caches_of(64, 32 * kMiB, 8), 256 * kMiB, 4, "memory", "memory",
         {"the 256.00 MiB buffer is at least 4 x the 40.19 MiB of cache the run's threads reach"}},
        // 2 x 1152 MiB: no allowed size leaves the all-thread cache, and the
        // advice stays within 4096 MiB.
        {"huge_l3", caches_of(16, 1152 * kMiB, 2), 2048 * kMiB, 16, "partly", "fits",
         {"even the largest size, --size-mb 4096, stays under 4 x this cache (4616.20 MiB) and is partly cache",
          "fits in the 2336.75 MiB"}},
        {"larger_than_the_cap", caches_of(2, 4096 * kMiB, 1), 2048 * kMiB, 2, "fits", "fits",
         {"no size the benchmark allows (at most 4096 MiB) can leave this cache"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Figures figures;
        figures.buffer_bytes = c.buffer;
        figures.threads = c.threads;
        figures.single_gbps = 10.0;
        figures.peak_gbps = 40.0;
        const Reading r = explain(c.machine, figures);
        const Finding single = finding(r, "cache", "single");
        const Finding peak = finding(r, "cache", "peak");
        EXPECT_EQ(single.verdict, c.single) << single.text;
        EXPECT_EQ(peak.verdict, c.peak) << peak.text;
        const std::string both = single.text + " | " + peak.text;
        for (const std::string& text : c.texts) EXPECT_NE(both.find(text), std::string::npos) << text << "\nin: " << both;
        // Leaving huge_l3's all-thread cache would take 4 x 2336.75, about 9347 MiB, beyond the
        // 4096 MiB cap, so no advice of that size may be printed.
        EXPECT_EQ(both.find("--size-mb 9"), std::string::npos) << both;
    }
}

// Under a hypervisor the cache sizes are the hypervisor's: no verdict from
// them, and nothing after them rests on one.
TEST(Explain, UnderAHypervisorTheCacheSizesAreNotTrusted) {
    // A 480 MiB L3 that would hold the 256 MiB buffer; under a hypervisor each cache verdict must
    // still be unknown and point to explain --measure.
    Machine vm = caches_of(8, 480 * kMiB, 1);
    vm.hypervisor = true;
    Figures figures;
    figures.buffer_bytes = 256 * kMiB;
    figures.threads = 8;
    figures.single_gbps = 10.5;
    figures.peak_gbps = 30.0;
    figures.scaling = 2.86;
    const Reading r = explain(vm, figures);
    for (const char* figure : {"single", "peak"}) {
        const Finding f = finding(r, "cache", figure);
        EXPECT_EQ(f.verdict, "unknown");
        EXPECT_NE(f.text.find("the cache sizes come from the hypervisor and may not be the real ones"),
                  std::string::npos)
            << f.text;
        EXPECT_NE(f.text.find("explain --measure"), std::string::npos) << f.text;
    }
    // Trust is doubtful from the hypervisor alone, as no other warning or spread is set.
    EXPECT_EQ(finding(r, "trust").verdict, "doubtful");
    // 2.86 of 8 threads is 36 %, below half, so scaling still reads memory, though only on a
    // condition the cache finding cannot settle.
    const Finding scaling = finding(r, "scaling", "peak");
    EXPECT_EQ(scaling.verdict, "memory");
    EXPECT_NE(scaling.text.find("if the all-thread figure reads memory, which the cache finding cannot tell"),
              std::string::npos)
        << scaling.text;
    // The record's warning says so where the machine section does not.
    vm.hypervisor.reset();
    figures.hypervisor_warning = true;
    EXPECT_EQ(finding(explain(vm, figures), "cache", "single").verdict, "unknown");
}

TEST(Explain, TrustAndScalingNeverContradictTheCache) {
    const Machine machine = caches_of(8, 16 * kMiB, 1);
    struct Case {
        const char* name;
        std::uint64_t buffer;
        double scaling;
        double single_deviation;
        std::string load;
        const char* trust;
        const char* verdict;  // scaling's; "" none
        const char* text;
    };
    // Scaling is judged as a share of the 8 threads, as printed. 3.95 / 8 = 49.375 % prints 49 and
    // is memory-bound, while 3.96 / 8 = 49.5 % prints 50 and is not; 7.16 / 8 = 89.5 % prints 90
    // and is core-bound, while 7.15 / 8 prints 89 and is neither. In peak_in_cache the eight
    // threads reach 8 x (48 KiB + 2 MiB) + 16 MiB = 32.375 MiB, over the 32 MiB buffer.
    const std::vector<Case> cases = {
        {"memory_bound", 1024 * kMiB, 3.95, 1.0, "", "sound", "memory",
         "(49 % of 8x): the all-thread figure is bound by memory, not by the cores"},
        {"not_below_the_limit", 1024 * kMiB, 3.96, 1.0, "", "sound", "", ""},  // 49.5 % prints as 50
        {"core_bound", 1024 * kMiB, 7.16, 1.0, "", "sound", "cores", "(90 % of 8x): bound by the cores"},
        {"between", 1024 * kMiB, 7.15, 1.0, "", "sound", "", ""},
        // The peak fits in the threads' caches: its scaling says nothing of
        // the memory.
        {"peak_in_cache", 32 * kMiB, 3.0, 1.0, "", "sound", "cache",
         "reads cache (see cache), so its scaling says nothing about the memory"},
        // A peak below the single figure under load: contention.
        {"contention", 1024 * kMiB, 0.78, 44.0,
         "the load average is 36.00 on 8 logical processors, above 2.00: other work competes for the processors",
         "doubtful", "contention", "all threads together read slower than one, which no memory limit explains"},
        {"noisy", 1024 * kMiB, 3.0, 5.1, "", "doubtful", "memory", "(the figures are doubtful: see trust)"},
        {"noise_at_the_limit", 1024 * kMiB, 3.0, 5.04, "", "sound", "memory", "bound by memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Figures figures;
        figures.buffer_bytes = c.buffer;
        figures.threads = 8;
        figures.single_gbps = 10.0;
        // The peak is single x scaling, so the two agree; in contention 0.78 gives 7.8 GB/s
        // against a single 10.
        figures.peak_gbps = 10.0 * c.scaling;
        figures.scaling = c.scaling;
        figures.single_deviation_percent = c.single_deviation;
        figures.load_warning = c.load;
        const Reading r = explain(machine, figures);
        EXPECT_EQ(finding(r, "trust").verdict, c.trust) << finding(r, "trust").text;
        const Finding scaling = finding(r, "scaling", "peak");
        EXPECT_EQ(scaling.verdict, c.verdict) << scaling.text;
        // An empty expected text is found at position 0, so cases without a scaling verdict check
        // only the verdict.
        EXPECT_NE(scaling.text.find(c.text), std::string::npos) << scaling.text;
        // The findings come in their one order.
        std::vector<std::string> order;
        for (const Finding& f : r.findings) order.push_back(f.kind);
        // Trust comes first and cache second in every case, whatever verdicts they hold.
        EXPECT_EQ(order.front(), "trust");
        EXPECT_EQ(order[1], "cache");
    }
}

// The theoretical bandwidth against a figure above it, and per NUMA node.
TEST(Explain, BandwidthAboveTheoreticalAndPerNode) {
    // Two modules on channel A by their names, and a peak no single channel
    // can give.
    Machine one = machine_of(table_of({dimm("DIMM_A1", 8192, 3200, 3200), dimm("DIMM_A2", 8192, 3200, 3200)}));
    // Both modules sit on channel A, so the theoretical figure is 1 x 3200 x 8 = 25.6 GB/s; a 200
    // GB/s peak needs 200 / 25.6 = 7.8, so at least 8 channels.
    Figures figures;
    figures.buffer_bytes = 1024 * kMiB;
    figures.threads = 8;
    figures.single_gbps = 14.0;
    figures.peak_gbps = 200.0;
    Finding b = finding(explain(one, figures), "bandwidth", "peak");
    EXPECT_EQ(b.verdict, "above_theoretical");
    // Above the theoretical figure no percent is given: 200 / 25.6 would be 781 %, which the text
    // must not show either.
    EXPECT_FALSE(b.percent);
    EXPECT_NE(b.text.find("the peak of 200.00 GB/s is above the theoretical 25.6 GB/s, so that theoretical figure "
                          "cannot be right: the slot names undercount the channels: at 3200 MT/s x 64 bits the "
                          "figure needs at least 8 channels, so the memory delivers at least 200.00 GB/s"),
              std::string::npos)
        << b.text;
    EXPECT_EQ(b.text.find("781"), std::string::npos);

    // Two sockets, four channels each, by the socket in the slot names and
    // by one memory array per socket.
    std::vector<Dimm> socket0, socket1, plain0, plain1;
    for (const char channel : std::string("ABCD")) {
        socket0.push_back(dimm(std::string("CPU0_DIMM_") + channel + "1", 32768, 3200, 3200));
        socket1.push_back(dimm(std::string("CPU1_DIMM_") + channel + "1", 32768, 3200, 3200));
        plain0.push_back(dimm(std::string("DIMM_") + channel + "1", 32768, 3200, 3200));
        plain1.push_back(dimm(std::string("DIMM_") + channel + "2", 32768, 3200, 3200));
    }
    // Processor 8 lies on node 1 ("8-15"), so the peak is set against node 1's four channels: 4 x
    // 3200 x 8 = 102.4 GB/s, and 80 / 102.4 = 78.125 %, reported as 78.
    figures.peak_gbps = 80.0;
    figures.first_processor = 8;
    // Socket numbers in the slot names place the first table's modules, and one memory array per
    // socket places the plain names of the second, so both give two nodes.
    for (const std::string& table : {table_of_sockets({socket0, socket1}), table_of_sockets({plain0, plain1})}) {
        Machine two = machine_of(table);
        two.numa_nodes = {{0, "0-7"}, {1, "8-15"}};
        const Reading r = explain(two, figures);
        ASSERT_EQ(r.nodes.size(), 2u);
        b = finding(r, "bandwidth", "peak");
        EXPECT_EQ(b.verdict, "percent") << b.text;
        EXPECT_EQ(b.percent, 78);
        EXPECT_NE(b.text.find("per node: node 0 4 channels x 3200 MT/s x 64 bits = 102.4 GB/s, node 1 4 channels"),
                  std::string::npos)
            << b.text;
        EXPECT_NE(b.text.find("the peak of 80.00 GB/s is 78 % of node 1's 102.4 GB/s (the buffer sits on node 1, "
                              "whose thread fills it)"),
                  std::string::npos)
            << b.text;
        EXPECT_EQ(finding(r, "numa").verdict, "placed");
    }
    // One array and no socket in the names: they cannot be placed.
    Machine unplaced = machine_of(table_of(plain0));
    unplaced.numa_nodes = {{0, "0-7"}, {1, "8-15"}};
    const Reading r = explain(unplaced, figures);
    EXPECT_TRUE(r.nodes.empty());
    EXPECT_EQ(finding(r, "numa").verdict, "unplaced");
    EXPECT_NE(finding(r, "bandwidth", "peak").text.find("the modules cannot be placed on the 2 NUMA nodes"),
              std::string::npos);
}

// What a record says about its figures: their medians and spread over the
// runs of the first buffer, the warnings that make them doubtful, and the
// first processor the runs could use.
TEST(Explain, FiguresOfARecord) {
    // Three runs at 10, 12 and 14 GB/s on one buffer: the median single figure is 12, and the
    // 16.67 % spread is their sample standard deviation, sqrt((4 + 0 + 4) / 2) = 2, over 12. The
    // peaks of 20, 24 and 28 vary in the same proportion.
    RunSet set;
    for (const double single : {10.0, 12.0, 14.0}) {
        RunRecord r;
        r.parsed = true;
        r.report.buffer_bytes = 256 * kMiB;
        r.report.threads = 8;
        r.report.single_gbps = single;
        r.report.peak_gbps = 2 * single;
        r.report.scaling = 2.0;
        r.report.outcome = Outcome::Pass;
        set.runs.push_back(r);
    }
    // The first processor is the start of the affinity list, 4 for "4-7".
    set.context.affinity = "4-7";
    // The hypervisor and load warnings feed Figures and make the reading doubtful; the governor
    // warning does neither.
    set.warnings = {{"running under a hypervisor: other guests share the processors and the memory bandwidth", ""},
                    {"the load average is 36.00 on 8 logical processors, above 2.00: other work competes", ""},
                    {"the CPU frequency governor is powersave, not performance", ""}};
    const Figures f = figures_of(set);
    EXPECT_EQ(f.buffer_bytes, 256 * kMiB);
    EXPECT_EQ(f.threads, 8);
    EXPECT_EQ(f.single_gbps, 12.0);
    ASSERT_TRUE(f.single_deviation_percent);
    EXPECT_NEAR(*f.single_deviation_percent, 16.67, 0.01);
    EXPECT_TRUE(f.hypervisor_warning);
    EXPECT_EQ(f.load_warning.rfind("the load average is 36.00", 0), 0u);
    EXPECT_EQ(f.first_processor, 4u);
    // The same lookup as finding(r, "trust"), written out in place.
    const Finding trust = [&] {
        for (const Finding& x : explain(machine_of(table_of({dimm("DIMM_A1", 8192, 3200, 3200)})), f).findings) {
            if (x.kind == "trust") return x;
        }
        return Finding{};
    }();
    EXPECT_EQ(trust.verdict, "doubtful");
    for (const char* part : {"made under a hypervisor", "the load average is 36.00",
                             "the single-thread figure varies by 16.7 % between runs", "the all-thread figure varies"}) {
        EXPECT_NE(trust.text.find(part), std::string::npos) << part << " in " << trust.text;
    }
    EXPECT_EQ(trust.text.find("governor"), std::string::npos) << "a governor does not make the reading doubtful";
}

TEST(RunRecord, MachineSectionReadsBack) {
    Machine machine = machine_of(table_of({dimm("DIMM_A1", 8192, 3200, 2400), empty_slot("DIMM_B1")}));
    machine.numa_nodes.push_back({1, "8-15"});
    RunSet set;
    set.context.version = "1.0.0";
    set.machine = machine;
    const nlohmann::json j = nlohmann::json::parse(record_text(set));
    EXPECT_EQ(j["schema"], kRecordSchema);
    // Derived from machine_of's one 32 MiB L3.
    EXPECT_EQ(j["machine"]["last_level_cache_bytes"], 32 * kMiB);
    EXPECT_EQ(j["machine"]["modules"][0]["configured_mts"], 2400);
    const LoadResult back = record_from_json("r.json", j);
    ASSERT_TRUE(back.ok) << back.problem.reason;
    ASSERT_TRUE(back.set.machine);
    // Comparing both sides through machine_to_json checks that the whole machine section survives
    // the round trip, including the added node 1.
    EXPECT_EQ(machine_to_json(*back.set.machine), machine_to_json(machine));

    // A null module list with a modules_unknown text reads as unknown memory, with that text as
    // its reason.
    nlohmann::json unknown = j;
    unknown["machine"]["modules"] = nullptr;
    unknown["machine"]["modules_unknown"] = "not root";
    const LoadResult without = record_from_json("r.json", unknown);
    ASSERT_TRUE(without.ok);
    EXPECT_FALSE(without.set.machine->memory.known);
    EXPECT_EQ(without.set.machine->memory.unknown_reason, "not root");

    // The machine section is read by the record's one reader: a value of the
    // wrong type or outside its field's range is refused, naming the field.
    struct Refused {
        const char* name;
        void (*change)(nlohmann::json&);
        const char* reason;
    };
    // 4294967296 is 2^32, one past the largest 32-bit value.
    const std::vector<Refused> refused = {
        {"a cache's size as text", [](nlohmann::json& r) { r["machine"]["caches"][0]["size_bytes"] = "big"; },
         "a cache's \"size_bytes\" has the wrong type"},
        {"a speed above 32 bits", [](nlohmann::json& r) { r["machine"]["modules"][0]["rated_mts"] = 4294967296LL; },
         "a module's \"rated_mts\" is out of range"},
        {"a negative node", [](nlohmann::json& r) { r["machine"]["numa_nodes"][0]["node"] = -1; },
         "a NUMA node's \"node\" is out of range"},
        {"a module that is no object", [](nlohmann::json& r) { r["machine"]["modules"][0] = 1; },
         "\"machine\"'s \"modules\" holds an item that is not an object"},
    };
    for (const Refused& c : refused) {
        // Each change is made on a fresh copy of the good record, so only one field is wrong at a
        // time.
        nlohmann::json changed = j;
        c.change(changed);
        const LoadResult r = record_from_json("r.json", changed);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.problem.reason.find(c.reason), std::string::npos) << c.name << ": " << r.problem.reason;
    }
}

}  // namespace
}  // namespace korvanex::report
