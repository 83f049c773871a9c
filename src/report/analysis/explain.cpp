/*
 * Turns a machine description and a report's figures into an ordered list of findings. Each
 * finding has a topic, a verdict, the figure it is about, an optional percent and a sentence.
 * explain first computes the theoretical memory bandwidth, per NUMA node when the modules can be
 * placed. It then runs the findings in four stages: trust, cache (which a measurement may
 * override), bounds (bandwidth, scaling, NUMA), and module advice. A Sources value carries the
 * trust verdict and each figure's cache verdict forward, so the later findings depend on the order
 * of calls in explain. figures_of reduces a run set to the medians of its first buffer group.
 */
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

// The data width used when no module states one; the bandwidth is then marked width_assumed.
constexpr std::uint32_t kDefaultWidthBits = 64;
constexpr double kBitsPerByte = 8.0;
// MT/s times bytes per transfer gives MB/s; dividing by 1000 gives GB/s.
constexpr double kMegaPerGiga = 1000.0;
// The beginnings of the record's warnings that make its figures doubtful
// (analysis/environment.cpp writes them).
constexpr const char* kHypervisorWarning = "running under a hypervisor";
// figures_of matches these texts as prefixes of the warnings, so they must stay identical to the
// start of the texts written there.
constexpr const char* kLoadWarning = "the load average is";

// Hundredths of a MiB, as "%.2f MiB" prints the size.
long long mib_hundredths(std::uint64_t bytes) {
    // For example, 1,500,000 bytes is 1.4305 MiB, which becomes 143; the sizes are compared as
    // these integers, so a verdict agrees with the sizes as printed.
    return std::llround(static_cast<double>(bytes) / kBytesPerMiB * 100.0);
}
std::string mib_text(long long hundredths) { return format_number("%.2f", static_cast<double>(hundredths) / 100.0); }
std::string gbps_text(double value) { return format_number("%.2f", value) + " GB/s"; }

std::string names(const std::vector<std::string>& items) { return join(items, ", "); }

std::string figure_name(const std::string& figure) {
    // Any name other than "single" reads as the all-thread figure.
    return figure == "single" ? "the single-thread figure" : "the all-thread figure";
}

// What the earlier findings said, for the later ones to rest on.
struct Sources {
    bool doubtful = false;      // the trust finding's verdict
    std::string single_cache;   // the cache verdict of each figure: "fits", "partly", "memory", "unknown"; "" none
    std::string peak_cache;
};

// --- 1. trust ---------------------------------------------------------------

void trust_finding(const Reading& r, std::vector<Finding>& out, Sources& sources) {
    const Figures& f = r.figures;
    // A record with neither bandwidth figure gets no trust finding, and doubtful stays false.
    if (!f.single_gbps && !f.peak_gbps) return;
    std::vector<std::string> doubts;
    // Either the machine's own flag or a hypervisor warning in the record is enough to raise this
    // doubt.
    if (r.machine.hypervisor.value_or(false) || f.hypervisor_warning) {
        doubts.push_back("they were made under a hypervisor, whose other guests share the processors and the memory");
    }
    if (!f.load_warning.empty()) doubts.push_back(f.load_warning);
    for (const auto& [figure, deviation] :
         {std::pair{std::string("single"), f.single_deviation_percent}, std::pair{std::string("peak"), f.peak_deviation_percent}}) {
        if (!deviation) continue;
        // The deviation is rounded to one decimal, as printed, before the test, so a value that
        // prints as exactly the threshold does not count as noisy.
        const double printed = as_printed(*deviation, 1);
        if (printed > kNoisyDeviationPercent) {
            doubts.push_back(figure_name(figure) + " varies by " + format_number("%.1f", printed) +
                             " % between runs (relative standard deviation), above " +
                             format_number("%.0f", kNoisyDeviationPercent) + " %");
        }
    }
    if (doubts.empty()) {
        out.push_back({"trust", "sound", "", std::nullopt,
                       "nothing in the record makes the figures doubtful: no hypervisor, load or spread "
                       "warning"});
        return;
    }
    // Sets the shared flag that makes the bandwidth and scaling findings add "see trust".
    sources.doubtful = true;
    out.push_back({"trust", "doubtful", "", std::nullopt,
                   "the figures are doubtful: " + join(doubts, "; ") +
                       "; the findings below that rest on the figures' values say so"});
}

// --- 2. cache ---------------------------------------------------------------

// The advice for a cache of `capacity` hundredths of a MiB: the size that
// leaves it, within the benchmark's largest.
std::string size_advice(long long capacity) {
    const long long four = capacity * static_cast<long long>(kPartlyCacheFactor);
    // Multiplies the capacity by the factor in hundredths, then (x + 99) / 100 rounds up to whole
    // MiB: with a factor of 4, a 32 MiB cache (3200) gives 12800, so "--size-mb 128 or more".
    const long long size_mb = (four + 99) / 100;
    if (size_mb <= kLargestSizeMb) return "use --size-mb " + std::to_string(size_mb) + " or more";
    // When the advised size exceeds the largest allowed size, a cache smaller than that largest
    // size can still be exceeded, but only partly; a cache at least that large cannot be left at
    // all.
    if (capacity < kLargestSizeMb * 100) {
        return "even the largest size, --size-mb " + std::to_string(kLargestSizeMb) + ", stays under 4 x this cache (" +
               mib_text(four) + " MiB) and is partly cache";
    }
    return "no size the benchmark allows (at most " + std::to_string(kLargestSizeMb) + " MiB) can leave this cache";
}

std::string reach_text(const Machine& m, std::uint64_t threads) {
    std::vector<std::string> parts;
    for (const Cache& c : m.caches) {
        if (c.type == "instruction" || c.instances == 0) continue;
        // shared_by 0 reads as a private cache; the threads need ceil(threads / shared) instances,
        // clamped to 1..instances. For example, 8 threads, an L2 shared by 2 and 16 instances give
        // "4 x L2".
        const std::uint64_t shared = c.shared_by == 0 ? 1 : c.shared_by;
        const std::uint64_t reached =
            std::max<std::uint64_t>(1, std::min<std::uint64_t>(c.instances, (threads + shared - 1) / shared));
        parts.push_back((reached == 1 ? "" : std::to_string(reached) + " x ") + "L" + std::to_string(c.level) + " " +
                        size_text(c.size_bytes));
    }
    return join(parts, " + ");
}

// The verdict for a buffer against a cache: "fits", "partly" or "memory".
std::string cache_verdict(long long buffer, long long capacity) {
    // A buffer exactly as large as the cache counts as fitting. With a factor of 4 and a 3200
    // capacity, 12799 is "partly" and 12800 is "memory".
    if (buffer <= capacity) return "fits";
    if (static_cast<double>(buffer) < kPartlyCacheFactor * static_cast<double>(capacity)) return "partly";
    return "memory";
}

void cache_findings(const Reading& r, std::vector<Finding>& out, Sources& sources) {
    const Machine& m = r.machine;
    const Figures& f = r.figures;
    const bool hypervisor = m.hypervisor.value_or(false) || f.hypervisor_warning;
    const std::uint64_t one = one_thread_cache_bytes(m);
    // Without any known cache both figures get "unknown", which the bandwidth and scaling findings
    // turn into an "if it reads memory" caveat.
    if (one == 0) {
        out.push_back({"cache", "unknown", "", std::nullopt,
                       "the machine's caches are unknown: whether the buffer fits in cache cannot be said"});
        sources.single_cache = sources.peak_cache = "unknown";
        return;
    }
    const std::string hypervisor_text = "the cache sizes come from the hypervisor and may not be the real ones";
    if (!f.buffer_bytes) {
        // Without a buffer size there is nothing to judge, so it only gives advice against the
        // cache that every processor together reaches (UINT32_MAX threads, clamped per level).
        const long long capacity = mib_hundredths(threads_cache_bytes(m, UINT32_MAX));
        out.push_back({"cache", "unknown", "", std::nullopt,
                       (hypervisor ? hypervisor_text + "; by them, " : std::string()) + "one thread reaches " +
                           mib_text(mib_hundredths(one)) + " MiB of cache (" + reach_text(m, 1) +
                           "), all processors " + mib_text(capacity) + " MiB: for memory bandwidth, " +
                           size_advice(capacity)});
        return;
    }
    const long long buffer = mib_hundredths(*f.buffer_bytes);
    struct Side {
        std::string figure;
        std::uint64_t threads;
        std::string* verdict;
    };
    std::vector<Side> sides;
    // The single side is also checked when there is no peak figure, so a record without figures
    // still gets one cache verdict.
    if (f.single_gbps || !f.peak_gbps) sides.push_back({"single", 1, &sources.single_cache});
    if (f.peak_gbps) {
        // An unknown or zero thread count falls back to every processor.
        const std::uint64_t threads = f.threads && *f.threads > 0 ? static_cast<std::uint64_t>(*f.threads) : UINT32_MAX;
        sides.push_back({"peak", threads, &sources.peak_cache});
    }
    for (const Side& side : sides) {
        const long long capacity = mib_hundredths(threads_cache_bytes(m, side.threads));
        const std::string who = side.threads == 1 ? "one thread reaches" : "the run's threads reach";
        const std::string cache = mib_text(capacity) + " MiB of cache " + who + " (" + reach_text(m, side.threads) + ")";
        const std::string numbers = figure_name(side.figure) + ": the " + mib_text(buffer) + " MiB buffer";
        const std::string verdict = cache_verdict(buffer, capacity);
        std::string said;
        if (verdict == "fits") {
            said = numbers + " fits in the " + cache + ": cache bandwidth, not memory bandwidth; " + size_advice(capacity);
        } else if (verdict == "partly") {
            said = numbers + " is under 4 x the " + cache + " (" +
                   mib_text(capacity * static_cast<long long>(kPartlyCacheFactor)) + " MiB): partly cache; " +
                   size_advice(capacity);
        } else {
            said = numbers + " is at least 4 x the " + cache + ": memory bandwidth";
        }
        // Under a hypervisor the computed verdict is not trusted: Sources gets "unknown" while the
        // sentence still reports it.
        if (hypervisor) {
            *side.verdict = "unknown";
            // substr drops the leading figure name and its ": " (two characters) from said, so the
            // computed sentence reads on after "by them,".
            out.push_back({"cache", "unknown", side.figure, std::nullopt,
                           figure_name(side.figure) + ": " + hypervisor_text + " (by them, " +
                               said.substr(figure_name(side.figure).size() + 2) +
                               "); korvanex-report explain --measure settles it on the machine itself"});
            continue;
        }
        *side.verdict = verdict;
        out.push_back({"cache", verdict, side.figure, std::nullopt, said});
    }
}

// --- 3. bounds --------------------------------------------------------------

// Where the modules sit: a NUMA node per module, by the sockets its names
// give or by its memory array; empty when they cannot be placed.
std::vector<std::uint32_t> module_nodes(const Machine& m) {
    const std::vector<MemoryModule>& modules = m.memory.modules;
    const std::size_t nodes = m.numa_nodes.size();
    if (nodes < 2 || modules.empty()) return {};
    // Places modules by a key: every module must give one, and the distinct keys must number
    // exactly the NUMA nodes, or nothing is placed.
    auto placed = [&](auto key_of) -> std::vector<std::uint32_t> {
        std::set<std::uint32_t> keys;
        for (const MemoryModule& mod : modules) {
            const std::optional<std::uint32_t> key = key_of(mod);
            if (!key) return {};
            keys.insert(*key);
        }
        if (keys.size() != nodes) return {};
        // The sockets in order, on the nodes in order.
        std::vector<std::uint32_t> out;
        for (const MemoryModule& mod : modules) {
            // The key's rank in sorted order picks the node in the listed order: sockets {0, 1} on
            // nodes [0, 1] put socket 1's modules on node 1.
            const auto rank = static_cast<std::size_t>(std::distance(keys.begin(), keys.find(*key_of(mod))));
            out.push_back(m.numa_nodes[rank].node);
        }
        return out;
    };
    std::vector<std::uint32_t> by_socket =
        placed([](const MemoryModule& mod) { return memory_socket(mod.locator, mod.bank_locator); });
    // Falls back to the memory array only when the socket names cannot place every module.
    if (!by_socket.empty()) return by_socket;
    return placed([](const MemoryModule& mod) { return mod.array; });
}

std::string bandwidth_text(const Bandwidth& b) {
    std::string text = (b.upper_bound() ? "at most " : "") + std::to_string(b.channels) +
                       (b.channels == 1 ? " channel" : " channels") + " x " + std::to_string(b.mts) + " MT/s x " +
                       std::to_string(b.width_bits) + " bits" + (b.width_assumed ? " (assumed)" : "") + " = " +
                       format_number("%.1f", as_printed(b.gbps, 1)) + " GB/s";
    return text;
}

std::string bound_reasons(const Bandwidth& b) {
    std::vector<std::string> why;
    // Each guess can only raise the figure, which is why a guessed bandwidth is worded as an upper
    // bound.
    if (b.channels_guessed) why.push_back("some slot names give no channel, so each such module counts as one");
    if (b.speed_guessed) why.push_back("a module's configured speed is unknown, so its rated speed is used");
    return why.empty() ? "" : " (an upper bound: " + join(why, "; ") + ")";
}

// The node the buffer sits on: the one of the first processor, whose
// thread fills it.
std::optional<std::uint32_t> buffer_node(const Reading& r) {
    for (const NumaNode& n : r.machine.numa_nodes) {
        // The first node whose processor list holds the first processor; with no match the finding
        // compares against the whole machine.
        if (in_processor_list(n.processors, r.figures.first_processor)) return n.node;
    }
    return std::nullopt;
}

void bandwidth_finding(const Reading& r, std::vector<Finding>& out, const Sources& sources) {
    if (!r.bandwidth) {
        out.push_back({"bandwidth", "unknown", "", std::nullopt,
                       "the modules give no speed: the theoretical bandwidth cannot be given"});
        return;
    }
    const Bandwidth& all = *r.bandwidth;
    std::string text = bandwidth_text(all) + " theoretical" + bound_reasons(all);
    // The figure compared: the peak, else the single-thread figure.
    const bool peak = r.figures.peak_gbps.has_value();
    const std::optional<double> measured = peak ? r.figures.peak_gbps : r.figures.single_gbps;
    if (!measured) {
        out.push_back({"bandwidth", "no_figures", "", std::nullopt, text});
        return;
    }
    const std::string figure = peak ? "peak" : "single";
    // The cache verdict of the figure being compared, which decides below whether and how the
    // comparison is worded.
    const std::string source = peak ? sources.peak_cache : sources.single_cache;
    // Against the node the buffer sits on, where the modules are placed.
    Bandwidth against = all;
    std::string whose;
    if (!r.nodes.empty()) {
        const std::optional<std::uint32_t> node = buffer_node(r);
        std::vector<std::string> per_node;
        for (const NodeBandwidth& n : r.nodes) {
            per_node.push_back("node " + std::to_string(n.node) + " " + bandwidth_text(n.bandwidth));
            // The buffer node's own bandwidth replaces the machine's total; if that node is not
            // found, against stays the whole machine and whose stays empty.
            if (node && n.node == *node) against = n.bandwidth;
        }
        text += "; per node: " + join(per_node, ", ");
        if (node) whose = "node " + std::to_string(*node) + "'s";
    } else if (r.machine.numa_nodes.size() >= 2) {
        text += "; the modules cannot be placed on the " + std::to_string(r.machine.numa_nodes.size()) +
                " NUMA nodes (neither the slot names nor the memory arrays give their socket), so the figure is "
                "read against all of them, while the buffer sits on one node's memory: the share reads low";
    }
    // Both sides are rounded as printed (1 and 2 decimals), so the comparison and percent agree
    // with the text.
    const double theoretical = as_printed(against.gbps, 1);
    const double value = as_printed(*measured, 2);
    const std::string figure_text = "the " + std::string(peak ? "peak" : "single-thread figure") + " of " + gbps_text(value);
    // A figure that fits in cache is never set against the memory's bandwidth.
    if (source == "fits") {
        out.push_back({"bandwidth", "not_compared", figure, std::nullopt,
                       text + "; " + figure_text + " reads cache (see cache), so it is not compared with it"});
        return;
    }
    if (theoretical <= 0.0) {
        out.push_back({"bandwidth", "unknown", figure, std::nullopt, text});
        return;
    }
    if (value > theoretical) {
        // For example, 51.2 GB/s over 2 channels is 25.6 per channel; a measured 60.00 then needs
        // ceil(2.34) = 3 channels.
        const double per_channel = as_printed(against.gbps, 1) / against.channels;
        const auto needed = static_cast<long>(std::ceil(value / per_channel));
        std::string why;
        // Only a figure known to read memory, at known configured speeds, can blame the channel
        // count alone.
        if (source == "memory" && !against.speed_guessed) {
            why = "the slot names undercount the channels: at " + std::to_string(against.mts) + " MT/s x " +
                  std::to_string(against.width_bits) + " bits the figure needs at least " + std::to_string(needed) +
                  " channels, so the memory delivers at least " + gbps_text(value) + " (a lower bound)";
        } else {
            why = (source == "memory" ? std::string("a configured speed or the channels are undercounted")
                                      : std::string("either the figure reads cache (see cache) or the slot names "
                                                    "undercount the channels")) +
                  "; what can be defended is that the memory delivers at least what the figure shows if it reads "
                  "memory, " +
                  gbps_text(value);
        }
        out.push_back({"bandwidth", "above_theoretical", figure, std::nullopt,
                       text + "; " + figure_text + " is above the theoretical " +
                           format_number("%.1f", theoretical) + " GB/s" + (whose.empty() ? "" : " of " + whose) +
                           ", so that theoretical figure cannot be right: " + why});
        return;
    }
    // For example, 40.96 measured against 51.2 theoretical gives 80 %.
    const long percent = std::lround(value / theoretical * 100.0);
    // whose ends in "'s"; dropping the last two characters gives "node 0" for the parenthesis.
    std::string said = text + "; " + figure_text + " is " + std::to_string(percent) + " % of " +
                       (whose.empty() ? "it"
                                      : whose + " " + format_number("%.1f", theoretical) + " GB/s (the buffer sits on " +
                                            whose.substr(0, whose.size() - 2) + ", whose thread fills it)");
    if (source == "partly") said += ", though it reads partly cache (see cache), so the share overstates the memory";
    if (source == "unknown") said += ", if it reads memory, which the cache finding cannot tell";
    if (sources.doubtful) said += " (the figures are doubtful: see trust)";
    out.push_back({"bandwidth", "percent", figure, percent, said});
}

void scaling_finding(const Reading& r, std::vector<Finding>& out, const Sources& sources) {
    const Figures& f = r.figures;
    // Scaling says nothing with one thread or with an unknown thread count.
    if (!f.scaling || !f.threads || *f.threads < 2) return;
    const double scaling = as_printed(*f.scaling, 2);
    // The share of ideal scaling: 3.00x with 4 threads is 75 %.
    const long percent = std::lround(scaling / static_cast<double>(*f.threads) * 100.0);
    const std::string numbers = "the peak is " + format_number("%.2f", scaling) + "x the single figure with " +
                                std::to_string(*f.threads) + " threads (" + std::to_string(percent) + " % of " +
                                std::to_string(*f.threads) + "x)";
    const std::string doubt = sources.doubtful ? " (the figures are doubtful: see trust)" : "";
    // Tested before the cache verdict, since no cache or memory limit makes all threads slower
    // than one.
    if (scaling < 1.0) {
        out.push_back({"scaling", "contention", "peak", std::nullopt,
                       numbers + ": all threads together read slower than one, which no memory limit explains; "
                                 "the threads compete with other work or with each other for the processors "
                                 "(load, a CPU quota, fewer cores than threads)" +
                           doubt});
        return;
    }
    // A peak that reads cache at all makes its scaling meaningless for memory, so the finding
    // stops here.
    if (sources.peak_cache == "fits" || sources.peak_cache == "partly") {
        out.push_back({"scaling", "cache", "peak", std::nullopt,
                       numbers + ": the all-thread figure reads " +
                           (sources.peak_cache == "fits" ? "cache" : "partly cache") +
                           " (see cache), so its scaling says nothing about the memory"});
        return;
    }
    const std::string if_memory =
        sources.peak_cache == "unknown" ? ", if the all-thread figure reads memory, which the cache finding cannot tell" : "";
    // A percent between kMemoryBoundPercent and kCoreBoundPercent gets no scaling finding.
    if (percent < kMemoryBoundPercent) {
        out.push_back({"scaling", "memory", "peak", std::nullopt,
                       numbers + ": the all-thread figure is bound by memory, not by the cores" + if_memory + doubt});
    } else if (percent >= kCoreBoundPercent) {
        out.push_back({"scaling", "cores", "peak", std::nullopt,
                       numbers + ": bound by the cores, so memory is not the limit here; the peak understates what "
                                 "the memory can deliver" +
                           if_memory + doubt});
    }
}

void numa_finding(const Reading& r, std::vector<Finding>& out) {
    const std::vector<NumaNode>& nodes = r.machine.numa_nodes;
    if (nodes.size() < 2) return;
    std::vector<std::string> items;
    for (const NumaNode& n : nodes) items.push_back(std::to_string(n.node) + ": " + n.processors);
    // "placed" when explain kept per-node bandwidths, "unknown" when no modules are listed, and
    // "unplaced" otherwise.
    const std::string placed = !r.nodes.empty()               ? "placed"
                               : r.machine.memory.modules.empty() ? "unknown"
                                                                  : "unplaced";
    out.push_back({"numa", placed, "", std::nullopt,
                   std::to_string(nodes.size()) + " NUMA nodes (" + join(items, "; ") +
                       "): one thread fills the buffer, so its pages sit on that thread's node and the "
                       "all-thread figure is that node's memory seen from every node, not the machine's "
                       "total; " +
                       (placed == "placed"     ? "the modules are placed on the nodes by their sockets (see bandwidth); "
                        : placed == "unplaced" ? "the modules cannot be placed on the nodes; "
                                               : "") +
                       "to measure one node, run under numactl --cpunodebind=N --membind=N"});
}

// --- 4. what to do ----------------------------------------------------------

bool server_module(const MemoryModule& m) { return m.buffering == "registered" || m.buffering == "load-reduced"; }

void profile_findings(const Reading& r, std::vector<Finding>& out) {
    // By speeds and by kind: a desktop's unbuffered modules have a memory
    // profile; registered and load-reduced ones do not.
    std::map<std::tuple<bool, std::uint32_t, std::uint32_t>, std::vector<std::string>> slow;
    for (const MemoryModule& m : r.machine.memory.modules) {
        // Only modules whose two speeds are both known and whose configured speed is below the
        // rated one count.
        if (m.configured_mts && m.rated_mts && *m.configured_mts < *m.rated_mts) {
            slow[{server_module(m), *m.configured_mts, *m.rated_mts}].push_back(module_name(r.machine.memory, m));
        }
    }
    for (const auto& [key, where] : slow) {
        const auto& [server, configured, rated] = key;
        const std::string numbers = names(where) + (where.size() == 1 ? " runs" : " run") + " at " +
                                    std::to_string(configured) + " MT/s, rated " + std::to_string(rated) + " MT/s";
        if (server) {
            out.push_back({"profile", "server_below_rating", "", std::nullopt,
                           numbers + ": registered server modules run below their rating when a channel holds "
                                     "two modules (2 DIMMs per channel), when the processor supports no higher "
                                     "speed, or when the firmware's memory speed setting caps it; see the board's "
                                     "and the processor's memory speed tables"});
        } else {
            out.push_back({"profile", "profile_off", "", std::nullopt,
                           numbers + ": enable the XMP/EXPO profile in the firmware setup"});
        }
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
        // all_named holds only if every module's slot names a channel; a single unnamed module
        // blocks the one_channel verdict.
        all_named = all_named && key.has_value();
    }
    std::vector<std::string> elsewhere;
    bool others_unnamed = false;
    for (std::size_t i = 0; i < memory.empty_slots.size(); ++i) {
        const std::string& slot = memory.empty_slots[i];
        // The bank list may be shorter than the slot list; a missing bank reads as "".
        const std::string bank = i < memory.empty_slot_banks.size() ? memory.empty_slot_banks[i] : "";
        const auto key = memory_channel(slot, bank);
        if (key && used.count(*key) == 0) elsewhere.push_back(slot_name(memory, slot, bank));
        others_unnamed = others_unnamed || !key;
    }
    // Claims a single channel only when every module names the same channel and a free slot names
    // a different one.
    if (all_named && used.size() == 1 && !elsewhere.empty()) {
        const std::size_t n = memory.modules.size();
        out.push_back({"channels", "one_channel", "", std::nullopt,
                       (n == 1 ? std::string("the one module sits on one channel")
                               : "all " + std::to_string(n) + " modules sit on one channel") +
                           " while " + names(elsewhere) + (elsewhere.size() == 1 ? " is" : " are") +
                           " free on another: a module there (the board's manual names the slots to fill first) "
                           "doubles the theoretical bandwidth"});
        return;
    }
    // The weaker claim: one module whose channel cannot be told, with free slots whose channels
    // are unknown.
    if (memory.modules.size() == 1 && !all_named && !memory.empty_slots.empty()) {
        out.push_back({"channels", "one_channel_maybe", "", std::nullopt,
                       "one module in " + std::to_string(memory.modules.size() + memory.empty_slots.size()) +
                           " slots: one channel in use; the slot names do not say whether a free slot is on "
                           "another channel: if the board's manual puts one there, a module in it doubles the "
                           "theoretical bandwidth"});
    }
}

void mixed_finding(const Reading& r, std::vector<Finding>& out) {
    const MemoryModules& memory = r.machine.memory;
    const std::vector<MemoryModule>& modules = memory.modules;
    if (modules.size() < 2) return;
    // Only what changes the bandwidth: the speed they run at, the data
    // width, the ranks, and the memory each channel holds.
    std::set<std::uint32_t> running;
    std::set<std::uint32_t> widths;
    std::set<std::uint32_t> ranks;
    std::map<std::string, std::uint64_t> per_channel;
    bool sizes_known = true;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const MemoryModule& m = modules[i];
        if (m.configured_mts) running.insert(*m.configured_mts);
        if (m.data_width_bits) widths.insert(*m.data_width_bits);
        if (m.rank) ranks.insert(*m.rank);
        const std::string channel =
            memory_channel(m.locator, m.bank_locator).value_or("module " + std::to_string(i));
        if (m.size_bytes) {
            per_channel[channel] += *m.size_bytes;
        } else {
            // One unknown size turns off the per-channel size comparison, since every sum would
            // then be unsure.
            sizes_known = false;
        }
    }
    std::set<std::uint64_t> sizes;
    for (const auto& [channel, bytes] : per_channel) sizes.insert(bytes);
    std::vector<std::string> differ;
    auto listed = [](const auto& values, auto text_of) {
        std::vector<std::string> items;
        for (const auto& v : values) items.push_back(text_of(v));
        return join(items, " and ");
    };
    auto number = [](std::uint32_t v) { return std::to_string(v); };
    if (running.size() >= 2) differ.push_back("speeds " + listed(running, number) + " MT/s");
    if (widths.size() >= 2) differ.push_back("data widths " + listed(widths, number) + " bits");
    if (ranks.size() >= 2) differ.push_back("ranks " + listed(ranks, number));
    if (sizes_known && sizes.size() >= 2) {
        differ.push_back("memory per channel " + listed(sizes, [](std::uint64_t v) { return size_text(v); }));
    }
    if (differ.empty()) return;
    // The pace: the slowest module by the speed it runs at; with equal
    // speeds the smallest, which bounds what the channels interleave.
    const MemoryModule* pace = &modules.front();
    auto key = [](const MemoryModule& m) {
        // Unknown speed or size sorts last; the tuple compares speed first, so 2933 MT/s with 32
        // GiB beats 3200 MT/s with 16 GiB, and equal speeds fall to the smaller size.
        return std::make_tuple(m.configured_mts.value_or(UINT32_MAX), m.size_bytes.value_or(UINT64_MAX));
    };
    for (const MemoryModule& m : modules) {
        if (key(m) < key(*pace)) pace = &m;
    }
    std::vector<std::string> traits;
    if (pace->size_bytes) traits.push_back(size_text(*pace->size_bytes));
    if (pace->configured_mts) traits.push_back(std::to_string(*pace->configured_mts) + " MT/s");
    if (!pace->part_number.empty()) traits.push_back(pace->part_number);
    const std::string what = module_name(memory, *pace) + " (" + join(traits, ", ") + ")";
    // The reason follows the same order as the pace key: differing speeds first, then differing
    // channel sizes, else no reason.
    const std::string why = running.size() >= 2 ? " sets the pace: every module runs at the slowest one's speed"
                            : sizes.size() >= 2  ? " sets the pace: the channels interleave only as much memory as "
                                                   "the smallest channel holds"
                                                 : " sets the pace";
    out.push_back({"mixed", "mixed", "", std::nullopt,
                   "mixed modules, " + join(differ, "; ") + ": " + what + why +
                       "; matched modules (same speed, width, ranks and size on every channel) give the full "
                       "bandwidth"});
}

void modules_unknown(const MemoryModules& memory, std::vector<Finding>& out) {
    // rfind at position 0 is a prefix test, so only a reason that starts with "not root" advises
    // running as root.
    const bool not_root = memory.unknown_reason.rfind("not root", 0) == 0;
    out.push_back({"modules", "unknown", "", std::nullopt,
                   std::string("the memory modules are unknown: no theoretical bandwidth; ") +
                       (not_root ? "run as root, or give" : "give") +
                       " --smbios FILE (a copy of a machine's /sys/firmware/dmi/tables/DMI, or "
                       "dmidecode --dump-bin output)"});
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    struct Unit {
        std::uint64_t size;
        const char* name;
    };
    for (const Unit u : {Unit{std::uint64_t{1} << 30, "GiB"}, Unit{std::uint64_t{1} << 20, "MiB"},
                         Unit{std::uint64_t{1} << 10, "KiB"}}) {
        // The largest unit not above the size: 1610612736 gives "1.50 GiB", 1048576 gives "1 MiB",
        // and sizes under 1024 print in bytes.
        if (bytes < u.size) continue;
        if (bytes % u.size == 0) return std::to_string(bytes / u.size) + " " + u.name;
        return format_number("%.2f", static_cast<double>(bytes) / static_cast<double>(u.size)) + " " + u.name;
    }
    return std::to_string(bytes) + " bytes";
}

std::string slot_name(const MemoryModules& memory, const std::string& locator, const std::string& bank) {
    // Without a locator the bank names the slot, else "a module".
    if (locator.empty()) return bank.empty() ? "a module" : bank;
    std::size_t same = 0;
    for (const MemoryModule& m : memory.modules) same += m.locator == locator ? 1u : 0u;
    for (const std::string& slot : memory.empty_slots) same += slot == locator ? 1u : 0u;
    // The bank is added only when the locator repeats among modules and empty slots, so that a
    // slot reads "locator (bank)" only where the locator alone would be ambiguous.
    if (same < 2 || bank.empty()) return locator;
    return locator + " (" + bank + ")";
}

std::string module_name(const MemoryModules& memory, const MemoryModule& module) {
    return slot_name(memory, module.locator, module.bank_locator);
}

bool in_processor_list(const std::string& list, std::uint32_t processor) {
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        char* end = nullptr;
        // Each comma-separated item is a number or a range "first-last": 10 is in "0-3,8,10-11",
        // while 9 is not.
        const unsigned long first = std::strtoul(item.c_str(), &end, 10);
        const unsigned long last = dash == std::string::npos ? first : std::strtoul(item.c_str() + dash + 1, &end, 10);
        // end moves past the start only if the last number parsed, so an item without digits never
        // matches.
        if (end != item.c_str() && processor >= first && processor <= last) return true;
        at = comma + 1;
    }
    return false;
}

Figures figures_of(const RunSet& set) {
    Figures f;
    for (const BufferGroup& group : group_statistics(set.runs)) {
        // Only the first group with a known buffer size is used; the break at its end skips the
        // rest.
        if (!group.buffer_bytes) continue;
        f.buffer_bytes = group.buffer_bytes;
        for (const FigureSummary& s : group.figures) {
            if (s.stats.count == 0) continue;
            // The figure is the table's row, known by the report's field it
            // holds, not by a name.
            const auto field = s.figure->field;
            // A deviation that could not be worked out stays unset, so trust_finding skips it
            // instead of reading 0.
            const std::optional<double> deviation =
                s.stats.relative_deviation_known ? std::optional<double>(s.stats.relative_deviation_percent)
                                                 : std::nullopt;
            if (field == &Report::single_gbps) {
                f.single_gbps = s.stats.median;
                f.single_deviation_percent = deviation;
            }
            if (field == &Report::peak_gbps) {
                f.peak_gbps = s.stats.median;
                f.peak_deviation_percent = deviation;
            }
            if (field == &Report::scaling) f.scaling = s.stats.median;
        }
        for (const std::size_t number : group.runs) {
            const RunRecord& run = set.runs[number - 1];
            // The thread count comes from the group's first parsed run that recorded one.
            if (run.parsed && run.report.threads) {
                f.threads = run.report.threads;
                break;
            }
        }
        break;
    }
    for (const Warning& w : set.warnings) {
        if (w.problem.rfind(kHypervisorWarning, 0) == 0) f.hypervisor_warning = true;
        // If several load warnings match, the last one's text is kept.
        if (w.problem.rfind(kLoadWarning, 0) == 0) f.load_warning = w.problem;
    }
    if (!set.context.affinity.empty()) {
        // strtoul reads the leading number of the affinity text, so "4-7" or "4,5" gives processor
        // 4.
        f.first_processor = static_cast<std::uint32_t>(std::strtoul(set.context.affinity.c_str(), nullptr, 10));
    }
    return f;
}

std::optional<Bandwidth> theoretical_bandwidth(const std::vector<MemoryModule>& modules) {
    if (modules.empty()) return std::nullopt;
    Bandwidth b;
    std::set<std::string> channels;
    std::uint32_t unnamed = 0;
    for (const MemoryModule& m : modules) {
        const auto key = memory_channel(m.locator, m.bank_locator);
        // Named channels are counted once each, while every unnamed module counts as its own
        // channel.
        if (key) {
            channels.insert(*key);
        } else {
            ++unnamed;
        }
        // The speed it runs at; where that is unknown, its rating bounds it.
        std::optional<std::uint32_t> speed = m.configured_mts;
        if (!speed && m.rated_mts) {
            speed = m.rated_mts;
            b.speed_guessed = true;
        }
        // The slowest speed and the narrowest width bound all the channels; 0 means "none seen
        // yet".
        if (speed) b.mts = b.mts == 0 ? *speed : std::min(b.mts, *speed);
        if (m.data_width_bits)
            b.width_bits = b.width_bits == 0 ? *m.data_width_bits : std::min(b.width_bits, *m.data_width_bits);
    }
    // No module gives any speed, so no bandwidth can be given.
    if (b.mts == 0) return std::nullopt;
    b.channels_guessed = unnamed > 0;
    b.channels = static_cast<std::uint32_t>(channels.size()) + unnamed;
    if (b.width_bits == 0) {
        b.width_bits = kDefaultWidthBits;
        b.width_assumed = true;
    }
    // For example, 2 channels x 3200 MT/s x (64 / 8) bytes / 1000 = 51.2 GB/s.
    b.gbps = b.channels * static_cast<double>(b.mts) * (b.width_bits / kBitsPerByte) / kMegaPerGiga;
    return b;
}

Reading explain(const Machine& machine, const Figures& figures, const std::optional<Measurement>& measurement) {
    Reading r;
    r.machine = machine;
    r.figures = figures;
    r.measurement = measurement;
    r.bandwidth = theoretical_bandwidth(machine.memory.modules);
    const std::vector<std::uint32_t> placed = module_nodes(machine);
    // Per-node bandwidths are kept only if every node gets one; otherwise they are cleared, and
    // the findings use the machine's total.
    if (!placed.empty()) {
        for (const NumaNode& n : machine.numa_nodes) {
            std::vector<MemoryModule> on_node;
            for (std::size_t i = 0; i < placed.size(); ++i) {
                if (placed[i] == n.node) on_node.push_back(machine.memory.modules[i]);
            }
            if (const auto b = theoretical_bandwidth(on_node)) r.nodes.push_back({n.node, *b});
        }
        if (r.nodes.size() != machine.numa_nodes.size()) r.nodes.clear();
    }
    Sources sources;
    // 1. trust; 2. where each figure comes from.
    trust_finding(r, r.findings, sources);
    // Must run after the trust finding and before the bandwidth and scaling findings, which read
    // the verdicts it leaves in Sources.
    cache_findings(r, r.findings, sources);
    if (measurement) {
        const MeasureVerdict measured = measure_verdict(*measurement);
        r.findings.push_back({"measure", measured.verdict, "single", std::nullopt, measured.text});
        const bool of_the_report = std::any_of(measurement->sizes.begin(), measurement->sizes.end(),
                                               [](const MeasuredSize& s) { return s.role == "report"; });
        // A measurement overrides the single figure's cache verdict only if it measured the
        // report's own size and reached a verdict; "cache" maps to "fits", and other verdicts are
        // copied as they are.
        if (of_the_report && measured.verdict != "unknown") {
            sources.single_cache = measured.verdict == "cache" ? "fits" : measured.verdict;
        }
    }
    // 3. what bounds the figures.
    const bool modules = machine.memory.known && !machine.memory.modules.empty();
    if (!machine.memory.known) {
        modules_unknown(machine.memory, r.findings);
    } else if (machine.memory.modules.empty()) {
        r.findings.push_back(
            {"modules", "none", "", std::nullopt, "the SMBIOS table lists no installed memory module"});
    } else {
        bandwidth_finding(r, r.findings, sources);
    }
    // The scaling and NUMA findings do not depend on the module list, so they run whether or not
    // the modules are known.
    scaling_finding(r, r.findings, sources);
    numa_finding(r, r.findings);
    // 4. what to do.
    if (modules) {
        profile_findings(r, r.findings);
        channel_finding(r, r.findings);
        mixed_finding(r, r.findings);
    }
    return r;
}

}  // namespace korvanex::report
