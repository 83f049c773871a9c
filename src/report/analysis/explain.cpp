#include "analysis/explain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "analysis/statistics.h"
#include "model/format.h"
#include "parse/memory_channels.h"

namespace korvanex::report {

namespace {

constexpr std::uint32_t kDefaultWidthBits = 64;
constexpr double kBitsPerByte = 8.0;
constexpr double kMegaPerGiga = 1000.0;

// Hundredths of a MiB, as "%.2f MiB" prints the size.
long long mib_hundredths(std::uint64_t bytes) {
    return std::llround(static_cast<double>(bytes) / kBytesPerMiB * 100.0);
}
std::string mib_text(long long hundredths) { return format_number("%.2f", static_cast<double>(hundredths) / 100.0); }

std::optional<std::uint32_t> speed_of(const MemoryModule& m) {
    return m.configured_mts ? m.configured_mts : m.rated_mts;
}

std::string module_name(const MemoryModule& m) { return m.locator.empty() ? std::string("a module") : m.locator; }

std::string names(const std::vector<std::string>& items) { return join(items, ", "); }

void cache_findings(const Reading& r, std::vector<Finding>& out) {
    const std::optional<std::uint64_t> llc = last_level_cache_bytes(r.machine);
    if (!llc || *llc == 0) {
        out.push_back({"cache", "the machine's caches are unknown: whether the buffer fits in cache cannot be said"});
        return;
    }
    const long long total = mib_hundredths(*llc);
    const long long four = total * static_cast<long long>(kPartlyCacheFactor);
    const std::string size_mb = std::to_string((four + 99) / 100);
    if (!r.figures.buffer_bytes) {
        out.push_back({"cache", "last-level cache " + mib_text(total) + " MiB in all: a buffer of --size-mb " +
                                    size_mb + " or more measures memory, not cache"});
        return;
    }
    const long long buffer = mib_hundredths(*r.figures.buffer_bytes);
    const std::string numbers = "the " + mib_text(buffer) + " MiB buffer";
    if (buffer <= total) {
        out.push_back({"cache", numbers + " fits in the " + mib_text(total) +
                                    " MiB last-level cache: the figures are cache bandwidth, not memory bandwidth; "
                                    "use --size-mb " +
                                    size_mb + " or more"});
    } else if (buffer < four) {
        out.push_back({"cache", numbers + " is under 4 x the " + mib_text(total) + " MiB last-level cache (" +
                                    mib_text(four) + " MiB): the figures are partly cache; use --size-mb " + size_mb +
                                    " or more"});
    } else {
        out.push_back({"cache", numbers + " is at least 4 x the " + mib_text(total) +
                                    " MiB last-level cache: the figures are memory bandwidth"});
    }
}

void modules_unknown(const MemoryModules& memory, std::vector<Finding>& out) {
    const bool not_root = memory.unknown_reason.rfind("not root", 0) == 0;
    out.push_back({"modules", std::string("the memory modules are unknown: no theoretical bandwidth; ") +
                                  (not_root ? "run as root, or give" : "give") +
                                  " --smbios FILE (a copy of a machine's /sys/firmware/dmi/tables/DMI, or "
                                  "dmidecode --dump-bin output)"});
}

void bandwidth_finding(const Reading& r, std::vector<Finding>& out) {
    if (!r.bandwidth) {
        out.push_back({"bandwidth", "the modules give no speed: the theoretical bandwidth cannot be given"});
        return;
    }
    const Bandwidth& b = *r.bandwidth;
    const double theoretical = as_printed(b.gbps, 1);
    std::string text = (b.upper_bound ? "at most " : "") + std::to_string(b.channels) +
                       (b.channels == 1 ? " channel" : " channels") + " x " + std::to_string(b.mts) + " MT/s x " +
                       std::to_string(b.width_bits) + " bits" + (b.width_assumed ? " (assumed)" : "") + " = " +
                       format_number("%.1f", theoretical) + " GB/s theoretical";
    if (b.upper_bound) text += " (an upper bound: the slot names give no channel, so each module counts as one)";
    const std::optional<double> measured = r.figures.peak_gbps ? r.figures.peak_gbps : r.figures.single_gbps;
    if (measured && theoretical > 0.0) {
        const double figure = as_printed(*measured, 2);
        text += "; the " + std::string(r.figures.peak_gbps ? "peak" : "single-thread figure") + " of " +
                format_number("%.2f", figure) + " GB/s is " +
                std::to_string(std::lround(figure / theoretical * 100.0)) + " % of it";
    }
    out.push_back({"bandwidth", text});
}

void profile_findings(const Reading& r, std::vector<Finding>& out) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::string>> slow;
    for (const MemoryModule& m : r.machine.memory.modules) {
        if (m.configured_mts && m.rated_mts && *m.configured_mts < *m.rated_mts) {
            slow[{*m.configured_mts, *m.rated_mts}].push_back(module_name(m));
        }
    }
    for (const auto& [speeds, where] : slow) {
        out.push_back({"profile", names(where) + (where.size() == 1 ? " runs" : " run") + " at " +
                                      std::to_string(speeds.first) + " MT/s, rated " + std::to_string(speeds.second) +
                                      " MT/s: enable the XMP/EXPO profile in the firmware setup"});
    }
}

void channel_finding(const Reading& r, std::vector<Finding>& out) {
    const MemoryModules& memory = r.machine.memory;
    if (memory.modules.empty()) return;
    std::set<std::string> used;
    bool all_named = true;
    for (const MemoryModule& m : memory.modules) {
        const auto key = memory_channel(m.locator, m.bank_locator);
        if (key) used.insert(*key);
        all_named = all_named && key.has_value();
    }
    std::vector<std::string> elsewhere;
    bool others_unnamed = false;
    for (const std::string& slot : memory.empty_slots) {
        const auto key = memory_channel(slot, "");
        if (key && used.count(*key) == 0) elsewhere.push_back(slot);
        others_unnamed = others_unnamed || !key;
    }
    const std::uint32_t slots = memory.slots.value_or(0);
    if (memory.modules.size() == 1 && slots >= 2) {
        out.push_back({"channels", "one module in " + std::to_string(slots) +
                                       " slots: one channel; a second module on another channel doubles the "
                                       "theoretical bandwidth"});
        return;
    }
    if (all_named && used.size() == 1 && !elsewhere.empty()) {
        out.push_back({"channels", "all " + std::to_string(memory.modules.size()) +
                                       " modules sit on one channel while " + names(elsewhere) +
                                       (elsewhere.size() == 1 ? " is" : " are") +
                                       " free on another: move modules there (the board's manual names the slots "
                                       "to fill first) to use more channels"});
    }
}

void mixed_finding(const Reading& r, std::vector<Finding>& out) {
    const std::vector<MemoryModule>& modules = r.machine.memory.modules;
    if (modules.size() < 2) return;
    std::set<std::uint64_t> sizes;
    std::set<std::uint32_t> running;
    std::set<std::uint32_t> rated;
    std::set<std::string> parts;
    for (const MemoryModule& m : modules) {
        if (m.size_bytes) sizes.insert(*m.size_bytes);
        if (const auto s = speed_of(m)) running.insert(*s);
        if (m.rated_mts) rated.insert(*m.rated_mts);
        if (!m.part_number.empty()) parts.insert(m.part_number);
    }
    if (sizes.size() < 2 && running.size() < 2 && rated.size() < 2 && parts.size() < 2) return;
    std::vector<std::string> differ;
    auto listed = [](const auto& values, const char* unit) {
        std::vector<std::string> items;
        for (const auto& v : values) items.push_back(v + unit);
        return join(items, " and ");
    };
    if (sizes.size() >= 2) {
        std::vector<std::string> items;
        for (const std::uint64_t s : sizes) items.push_back(size_text(s));
        differ.push_back("sizes " + join(items, " and "));
    }
    if (running.size() >= 2 || rated.size() >= 2) {
        std::vector<std::string> items;
        for (const std::uint32_t s : (running.size() >= 2 ? running : rated)) items.push_back(std::to_string(s));
        differ.push_back((running.size() >= 2 ? "speeds " : "rated speeds ") + listed(items, "") + " MT/s");
    }
    if (parts.size() >= 2) differ.push_back("part numbers " + listed(parts, ""));
    // The pace: the slowest module, by the speed it runs at, then by its
    // rating; with equal speeds the smallest, which bounds what the channels
    // interleave.
    const MemoryModule* pace = &modules.front();
    auto key = [](const MemoryModule& m) {
        return std::make_tuple(speed_of(m).value_or(UINT32_MAX), m.rated_mts.value_or(UINT32_MAX),
                               m.size_bytes.value_or(UINT64_MAX));
    };
    for (const MemoryModule& m : modules) {
        if (key(m) < key(*pace)) pace = &m;
    }
    std::string what = module_name(*pace) + " (";
    std::vector<std::string> traits;
    if (pace->size_bytes) traits.push_back(size_text(*pace->size_bytes));
    if (const auto s = speed_of(*pace)) traits.push_back(std::to_string(*s) + " MT/s");
    if (!pace->part_number.empty()) traits.push_back(pace->part_number);
    what += join(traits, ", ") + ")";
    const std::string why = running.size() >= 2 || rated.size() >= 2
                                ? " sets the pace: every module runs at the slowest one's speed"
                            : sizes.size() >= 2 ? " sets the pace: the channels interleave only as much memory "
                                                  "as the smallest module holds on each"
                                                : " sets the pace";
    out.push_back({"mixed", "mixed modules, " + join(differ, "; ") + ": " + what + why +
                                "; matched modules (one part number) give the full bandwidth"});
}

void numa_finding(const Reading& r, std::vector<Finding>& out) {
    const std::vector<NumaNode>& nodes = r.machine.numa_nodes;
    if (nodes.size() < 2) return;
    std::vector<std::string> items;
    for (const NumaNode& n : nodes) items.push_back(std::to_string(n.node) + ": " + n.processors);
    out.push_back({"numa", std::to_string(nodes.size()) + " NUMA nodes (" + join(items, "; ") +
                               "): one thread fills the buffer, so its pages sit on that thread's node and the "
                               "all-thread figure is that node's memory seen from every node, not the machine's "
                               "total; to measure one node, run under numactl --cpunodebind=N --membind=N"});
}

void scaling_finding(const Reading& r, std::vector<Finding>& out) {
    const Figures& f = r.figures;
    if (!f.scaling || !f.threads || *f.threads < 2) return;
    const double scaling = as_printed(*f.scaling, 2);
    const long percent = std::lround(scaling / static_cast<double>(*f.threads) * 100.0);
    const std::string numbers = "the peak is " + format_number("%.2f", scaling) + "x the single figure with " +
                                std::to_string(*f.threads) + " threads (" + std::to_string(percent) + " % of " +
                                std::to_string(*f.threads) + "x)";
    if (percent < kMemoryBoundPercent) {
        out.push_back({"scaling", numbers + ": the all-thread figure is bound by memory, not by the cores"});
    } else if (percent >= kCoreBoundPercent) {
        out.push_back({"scaling", numbers + ": bound by the cores, so memory is not the limit here; the peak "
                                            "understates what the memory can deliver"});
    }
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    for (const Unit u : {Unit{std::uint64_t{1} << 30, "GiB"}, Unit{std::uint64_t{1} << 20, "MiB"},
                         Unit{std::uint64_t{1} << 10, "KiB"}}) {
        if (bytes < u.size) continue;
        if (bytes % u.size == 0) return std::to_string(bytes / u.size) + " " + u.name;
        return format_number("%.2f", static_cast<double>(bytes) / static_cast<double>(u.size)) + " " + u.name;
    }
    return std::to_string(bytes) + " bytes";
}

Figures figures_of(const RunSet& set) {
    Figures f;
    for (const BufferGroup& group : group_statistics(set.runs)) {
        if (!group.buffer_bytes) continue;
        f.buffer_bytes = group.buffer_bytes;
        for (const FigureSummary& s : group.figures) {
            if (s.stats.count == 0) continue;
            const std::string key = s.figure->key;
            if (key == "single_gbps") f.single_gbps = s.stats.median;
            if (key == "peak_gbps") f.peak_gbps = s.stats.median;
            if (key == "scaling") f.scaling = s.stats.median;
        }
        for (const std::size_t number : group.runs) {
            const RunRecord& run = set.runs[number - 1];
            if (run.parsed && run.report.threads) {
                f.threads = run.report.threads;
                break;
            }
        }
        break;
    }
    return f;
}

std::optional<Bandwidth> theoretical_bandwidth(const Machine& machine) {
    const std::vector<MemoryModule>& modules = machine.memory.modules;
    if (modules.empty()) return std::nullopt;
    Bandwidth b;
    std::set<std::string> channels;
    for (const MemoryModule& m : modules) {
        const auto key = memory_channel(m.locator, m.bank_locator);
        if (key) {
            channels.insert(*key);
        } else {
            b.upper_bound = true;
        }
        if (const auto s = speed_of(m)) b.mts = b.mts == 0 ? *s : std::min(b.mts, *s);
        if (m.data_width_bits)
            b.width_bits = b.width_bits == 0 ? *m.data_width_bits : std::min(b.width_bits, *m.data_width_bits);
    }
    if (b.mts == 0) return std::nullopt;
    b.channels =
        b.upper_bound ? static_cast<std::uint32_t>(modules.size()) : static_cast<std::uint32_t>(channels.size());
    if (b.width_bits == 0) {
        b.width_bits = kDefaultWidthBits;
        b.width_assumed = true;
    }
    b.gbps = b.channels * static_cast<double>(b.mts) * (b.width_bits / kBitsPerByte) / kMegaPerGiga;
    return b;
}

Reading explain(const Machine& machine, const Figures& figures) {
    Reading r;
    r.machine = machine;
    r.figures = figures;
    r.bandwidth = theoretical_bandwidth(machine);
    cache_findings(r, r.findings);
    if (!machine.memory.known) {
        modules_unknown(machine.memory, r.findings);
    } else if (machine.memory.modules.empty()) {
        r.findings.push_back({"modules", "the SMBIOS table lists no installed memory module"});
    } else {
        bandwidth_finding(r, r.findings);
        profile_findings(r, r.findings);
        channel_finding(r, r.findings);
        mixed_finding(r, r.findings);
    }
    numa_finding(r, r.findings);
    scaling_finding(r, r.findings);
    return r;
}

}  // namespace korvanex::report
