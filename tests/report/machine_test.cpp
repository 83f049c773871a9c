// The machine under the figures: SMBIOS tables made here per DSP0134, the
// channel of a slot's name, a sysfs tree of caches and NUMA nodes, and the
// reading's findings at their limits.
#include "platform/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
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

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

Machine machine_of(const std::string& bytes) {
    const SmbiosResult parsed = parse_smbios(bytes);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    Machine m;
    m.memory = parsed.memory;
    m.caches = {{3, "unified", 32 * kMiB, 8, 1}};
    m.numa_nodes = {{0, "0-7"}};
    return m;
}

// The findings by kind; a kind met twice is joined with " | ".
std::map<std::string, std::string> findings(const Reading& r) {
    std::map<std::string, std::string> by_kind;
    for (const Finding& f : r.findings) {
        std::string& text = by_kind[f.kind];
        text += (text.empty() ? "" : " | ") + f.text;
    }
    return by_kind;
}

struct TableCase {
    const char* name;
    std::vector<Dimm> dimms;
    const char* bandwidth;                        // the bandwidth finding starts so
    std::map<std::string, std::string> expected;  // more findings by kind: a part of their text
};

Dimm extended(const std::string& locator) {
    Dimm d = dimm(locator, 0x7FFF, 0xFFFF, 0xFFFF, "BANK 0", kDdr5);
    d.extended_size = 32768;
    d.extended_speed = 6400;
    d.extended_configured = 6400;
    return d;
}

std::vector<Dimm> server() {
    std::vector<Dimm> dimms;
    for (const char channel : std::string("ABCDEFGH")) {
        dimms.push_back(dimm(std::string("CPU0_DIMM_") + channel + "1", 32768, 3200, 3200, "NODE 0"));
        dimms.push_back(empty_slot(std::string("CPU0_DIMM_") + channel + "2"));
    }
    return dimms;
}

TEST(Smbios, CraftedTablesGiveTheirFindings) {
    Dimm small = dimm("DIMM_A1", 8192, 3200, 3200);
    small.part = "KVX-8G";
    Dimm large = dimm("DIMM_B1", 16384, 3200, 3200);
    large.part = "KVX-16G";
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
         {{"channels", "one module in 4 slots: one channel"}}},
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
        {"ddr5",
         {dimm("ChannelA-DIMM0", 16384, 4800, 4800, "BANK 0", kDdr5),
          dimm("ChannelB-DIMM0", 16384, 4800, 4800, "BANK 0", kDdr5)},
         "2 channels x 4800 MT/s x 64 bits = 76.8 GB/s",
         {}},
        {"mixed_sizes",
         {small, large},
         "2 channels x 3200 MT/s x 64 bits = 51.2 GB/s",
         {{"mixed",
           "sizes 8 GiB and 16 GiB; part numbers KVX-16G and KVX-8G: DIMM_A1 (8 GiB, 3200 MT/s, KVX-8G) "
           "sets the pace"}}},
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
        EXPECT_EQ(found["bandwidth"].rfind(c.bandwidth, 0), 0u) << found["bandwidth"];
        EXPECT_NE(found["bandwidth"].find("the peak of 25.60 GB/s is"), std::string::npos);
        for (const auto& [kind, text] : c.expected) {
            EXPECT_NE(found[kind].find(text), std::string::npos) << kind << ": " << found[kind];
        }
        for (const char* kind : {"profile", "channels", "mixed"}) {
            if (c.expected.count(kind) == 0) {
                EXPECT_EQ(found.count(kind), 0u) << kind << ": " << found[kind];
            }
        }
    }
}

TEST(Smbios, ModulesAndTheirFieldsWhateverTheFraming) {
    Dimm old = dimm("DIMM_B1", 0x8000 | 512, 1600, 0, "BANK 1");  // 512 KiB, SMBIOS 2.3: no configured speed
    old.length = 0x1B;
    old.part = "Unknown";
    Dimm unknown = dimm("DIMM_C1", 0xFFFF, 0, 0);
    unknown.width = 0xFFFF;
    unknown.rank = 0;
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
    EXPECT_EQ(r.memory.modules[0].size_bytes, 32 * kGiB);
}

TEST(Smbios, MalformedTablesAreRefusedWithTheReason) {
    const std::string good = table_of({dimm("DIMM_A1", 8192, 3200, 3200)});
    const std::string device = memory_device(0x1100, 0x1000, dimm("DIMM_A1", 8192, 3200, 3200));
    std::string too_long = device;
    too_long[1] = static_cast<char>(0xF0);
    std::string below_header = device;
    below_header[1] = 3;
    std::string short_device = structure(17, 0x1100, std::string(12, '\0'), {});
    std::string past_file = dump_64(good);
    past_file[0x11] = 0x10;  // the table at 1020h, beyond the file
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "empty"},
        {too_long, "(type 17) is 240 bytes long and runs past the end of the table"},
        {below_header, "shorter than its own header"},
        {good.substr(0, good.size() - 1), "unterminated string set"},
        {device.substr(0, 0x5C + 3), "unterminated string set"},
        {device + device, "has handle 0x1100, as the structure at offset 0 has: the structure chain loops"},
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

TEST(MemoryChannels, TheStylesFirmwareNamesSlotsIn) {
    struct Name {
        const char* locator;
        const char* bank;
        const char* channel;  // "": none
    };
    const std::vector<Name> names = {
        {"ChannelA-DIMM0", "BANK 0", "/A"},
        {"ChannelB-DIMM1", "BANK 2", "/B"},
        {"Controller1-ChannelA-DIMM0", "BANK 0", "CONTROLLER1/A"},
        {"DIMM 0", "P0 CHANNEL A", "P0/A"},
        {"DIMM 1", "P0 CHANNEL B", "P0/B"},
        {"P1-DIMMA1", "P0_Node0_Channel0_Dimm0", "P0NODE0/0"},
        {"CH A DIMM 0", "", "/A"},
        {"CPU1_CH0_DIMM0", "", "CPU1/0"},
        {"DIMM_A1", "BANK 0", "/A"},
        {"DIMM_A2", "BANK 1", "/A"},
        {"DIMMB1", "", "/B"},
        {"CPU0_DIMM_C1", "NODE 0", "CPU0/C"},
        {"CPU1_DIMM_C1", "NODE 1", "CPU1/C"},
        {"DIMM 0", "BANK 0", ""},
        {"DIMM1", "", ""},
        {"PROC 1 DIMM 1", "", ""},
        {"Bottom-Slot 1(left)", "BANK 0", ""},
        {"XMM1", "", ""},
        {"CACHE", "", ""},
    };
    for (const Name& n : names) {
        const auto channel = memory_channel(n.locator, n.bank);
        EXPECT_EQ(channel.value_or(""), n.channel) << n.locator << " / " << n.bank;
    }
}

// A sysfs tree in `root` of `cpus` processors: private L1d and L2, an L3 of
// `l3_kib` shared by all, and one NUMA node per `node_cpus` processors.
const fs::path& sysfs_tree(const fs::path& root, int cpus, std::uint64_t l3_kib, int node_cpus) {
    auto write = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text << "\n";
    };
    const std::string all = "0-" + std::to_string(cpus - 1);
    for (int cpu = 0; cpu < cpus; ++cpu) {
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
    EXPECT_EQ(last_level_cache_bytes(machine.machine), 32 * kMiB);
    EXPECT_NE(machine.machine.memory.unknown_reason.find("no SMBIOS table"), std::string::npos);
    const auto found = findings(explain(machine.machine, {}));
    EXPECT_NE(found.at("numa").find("2 NUMA nodes (0: 0-3; 1: 4-7): one thread fills the buffer"), std::string::npos);
    EXPECT_NE(found.at("modules").find("the memory modules are unknown"), std::string::npos);
    EXPECT_EQ(found.at("modules").find("run as root"), std::string::npos) << "root does not help without a table";
    Machine not_root = machine.machine;
    not_root.memory.unknown_reason = "not root: /sys/firmware/dmi/tables/DMI is readable only by root";
    EXPECT_NE(findings(explain(not_root, {})).at("modules").find("run as root, or give --smbios FILE"),
              std::string::npos);

    // The table beside them, then one that is malformed: the modules, then
    // the reason they are unknown.
    const fs::path dmi = root / "sys/firmware/dmi/tables/DMI";
    fs::create_directories(dmi.parent_path());
    std::ofstream(dmi, std::ios::binary) << table_of({dimm("DIMM_A1", 8192, 3200, 3200)});
    EXPECT_EQ(machine_from_layout(platform::read_machine_layout(root.string()), "").machine.memory.modules.size(), 1u);
    std::ofstream(dmi, std::ios::binary) << std::string("\x11\x40\x00\x11", 4);
    const Machine broken = machine_from_layout(platform::read_machine_layout(root.string()), "").machine;
    EXPECT_FALSE(broken.memory.known);
    EXPECT_NE(broken.memory.unknown_reason.find("malformed"), std::string::npos);
}

TEST(Explain, CacheFindingOnEachSideOfBothLimits) {
    const korvanex::testing::TemporaryFolder temporary("machine-one-node");
    const fs::path root = sysfs_tree(temporary.path(), 4, 16384, 4);  // 16 MiB of L3
    const Machine machine = machine_from_layout(platform::read_machine_layout(root.string()), "").machine;
    EXPECT_EQ(findings(explain(machine, {})).count("numa"), 0u);
    const std::uint64_t hundredth = kMiB / 100 + 1;  // prints as 0.01 MiB more
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {16 * kMiB, "the 16.00 MiB buffer fits in the 16.00 MiB last-level cache: the figures are cache bandwidth"},
        {16 * kMiB + hundredth,
         "the 16.01 MiB buffer is under 4 x the 16.00 MiB last-level cache (64.00 MiB): "
         "the figures are partly cache; use --size-mb 64 or more"},
        {64 * kMiB - hundredth, "the 63.99 MiB buffer is under 4 x"},
        {64 * kMiB, "the 64.00 MiB buffer is at least 4 x the 16.00 MiB last-level cache: the figures are memory"},
        {16 * kMiB + kMiB / 400, "the 16.00 MiB buffer fits"},  // above the limit in bytes, on it as printed
    };
    for (const auto& [buffer, text] : cases) {
        Figures figures;
        figures.buffer_bytes = buffer;
        const std::string found = findings(explain(machine, figures))["cache"];
        EXPECT_EQ(found.rfind(text, 0), 0u) << found;
    }
    EXPECT_NE(findings(explain(machine, {}))["cache"].find("--size-mb 64 or more measures memory"), std::string::npos);
}

TEST(Explain, ScalingLimits) {
    const std::vector<std::pair<double, std::string>> cases = {
        {3.96, "(50 % of 8x)"},  // 49.5 % prints as 50: not below the limit
        {3.95, "(49 % of 8x): the all-thread figure is bound by memory"},
        {7.16, "(90 % of 8x): bound by the cores"},
        {7.15, ""},  // 89 %: neither
    };
    for (const auto& [scaling, text] : cases) {
        Figures figures;
        figures.threads = 8;
        figures.scaling = scaling;
        const auto found = findings(explain(Machine{}, figures));
        if (text.empty() || text == "(50 % of 8x)") {
            EXPECT_EQ(found.count("scaling"), 0u) << scaling;
        } else {
            EXPECT_NE(found.at("scaling").find(text), std::string::npos) << found.at("scaling");
        }
    }
}

TEST(RunRecord, MachineSectionReadsBack) {
    Machine machine = machine_of(table_of({dimm("DIMM_A1", 8192, 3200, 2400), empty_slot("DIMM_B1")}));
    machine.numa_nodes.push_back({1, "8-15"});
    RunSet set;
    set.context.version = "1.0.0";
    set.machine = machine;
    const nlohmann::json j = nlohmann::json::parse(record_text(set));
    EXPECT_EQ(j["schema"], kRecordSchema);
    EXPECT_EQ(j["machine"]["last_level_cache_bytes"], 32 * kMiB);
    EXPECT_EQ(j["machine"]["modules"][0]["configured_mts"], 2400);
    const LoadResult back = record_from_json("r.json", j);
    ASSERT_TRUE(back.ok) << back.problem.reason;
    ASSERT_TRUE(back.set.machine);
    EXPECT_EQ(machine_to_json(*back.set.machine), machine_to_json(machine));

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
        nlohmann::json changed = j;
        c.change(changed);
        const LoadResult r = record_from_json("r.json", changed);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.problem.reason.find(c.reason), std::string::npos) << c.name << ": " << r.problem.reason;
    }
}

}  // namespace
}  // namespace korvanex::report
