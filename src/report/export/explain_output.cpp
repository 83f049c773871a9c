/*
 * Renders a Reading two ways: print_reading writes indented lines to a FILE stream, and
 * reading_to_json builds an ordered JSON document. The text path uses line helpers that turn the
 * machine's caches, NUMA nodes and memory modules into single strings, with "unknown" or "?"
 * wherever data is missing. The JSON path reuses machine_to_json for the machine and turns each
 * absent optional into null through optional_json. Both paths list findings in their stored order.
 */
#include "export/explain_output.h"

#include <algorithm>
#include <string>
#include <vector>

#include "export/json.h"
#include "export/terminal.h"
#include "export/text.h"
#include "model/format.h"

namespace korvanex::report {

namespace {

using nlohmann::ordered_json;

std::string cache_name(const Cache& c) {
    // Only the types "data" and "instruction" get a suffix: a level 1 data cache gives "L1d", and
    // a level 3 cache of any other type gives "L3".
    const char* suffix = c.type == "data" ? "d" : c.type == "instruction" ? "i" : "";
    return "L" + std::to_string(c.level) + suffix;
}

std::string caches_line(const Machine& m) {
    if (m.caches.empty()) return "unknown";
    std::vector<std::string> items;
    for (const Cache& c : m.caches) {
        // Each cache reads like "L2 <size> x8 (shared by 2)", with the size written by size_text.
        items.push_back(cache_name(c) + " " + size_text(c.size_bytes) + " x" + std::to_string(c.instances) +
                        " (shared by " + std::to_string(c.shared_by) + ")");
    }
    std::string line = join(items, ", ");
    // The last-level total is added only when last_level_cache_bytes yields a value; it is divided
    // by kBytesPerMiB and printed with two decimals.
    if (const auto llc = last_level_cache_bytes(m)) {
        line += "; last level " + format_number("%.2f", static_cast<double>(*llc) / kBytesPerMiB) + " MiB";
    }
    // The one-thread figure is always added, even when the last-level figure is missing.
    line += "; one thread reaches " +
            format_number("%.2f", static_cast<double>(one_thread_cache_bytes(m)) / kBytesPerMiB) + " MiB";
    // An unset hypervisor flag counts as false.
    if (m.hypervisor.value_or(false)) line += " (as the hypervisor shows them)";
    return line;
}

std::string numa_line(const Machine& m) {
    if (m.numa_nodes.empty()) return "unknown";
    std::vector<std::string> items;
    for (const NumaNode& n : m.numa_nodes) items.push_back("node " + std::to_string(n.node) + ": " + n.processors);
    // The singular is used only for exactly one node, so two nodes read "2 nodes (node 0: ...;
    // node 1: ...)".
    return std::to_string(m.numa_nodes.size()) + (m.numa_nodes.size() == 1 ? " node (" : " nodes (") +
           join(items, "; ") + ")";
}

std::string module_line(const MemoryModule& mod) {
    std::vector<std::string> parts;
    // A missing locator prints as "?", so the line always starts with a slot name. The bank
    // locator goes in parentheses inside that same part, not as a new comma-separated part.
    parts.push_back(mod.locator.empty() ? "?" : mod.locator);
    if (!mod.bank_locator.empty()) parts.back() += " (" + mod.bank_locator + ")";
    parts.push_back(mod.size_bytes ? size_text(*mod.size_bytes) : "size unknown");
    // Type, buffering and form factor are joined by single spaces into one part, skipping empty
    // ones; the part is dropped when all three are empty.
    std::string kind = mod.type;
    if (!mod.buffering.empty()) kind += (kind.empty() ? "" : " ") + mod.buffering;
    if (!mod.form_factor.empty()) kind += (kind.empty() ? "" : " ") + mod.form_factor;
    if (!kind.empty()) parts.push_back(kind);
    // Both speeds always print, with "?" for unknown ones, as in "? MT/s (rated 3200)".
    const std::string configured = mod.configured_mts ? std::to_string(*mod.configured_mts) : "?";
    const std::string rated = mod.rated_mts ? std::to_string(*mod.rated_mts) : "?";
    parts.push_back(configured + " MT/s (rated " + rated + ")");
    // Width and rank appear only when they are set.
    if (mod.data_width_bits) parts.push_back(std::to_string(*mod.data_width_bits) + "-bit");
    if (mod.rank) parts.push_back("rank " + std::to_string(*mod.rank));
    std::string maker = mod.manufacturer;
    if (!mod.part_number.empty()) maker += (maker.empty() ? "" : " ") + mod.part_number;
    if (!maker.empty()) parts.push_back(maker);
    return join(parts, ", ");
}

// Writes JSON null for an empty optional and the held value otherwise.
template <typename T>
ordered_json optional_json(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json bandwidth_json(const Bandwidth& b) {
    // upper_bound comes from the Bandwidth's own method at export time, and each guessed or
    // assumed flag sits next to the value it qualifies.
    return {{"channels", b.channels},
            {"channels_guessed", b.channels_guessed},
            {"mts", b.mts},
            {"speed_guessed", b.speed_guessed},
            {"upper_bound", b.upper_bound()},
            {"data_width_bits", b.width_bits},
            {"width_assumed", b.width_assumed},
            {"gbps", b.gbps}};
}

}  // namespace

void print_reading(std::FILE* out, const Reading& r) {
    // An empty source means the reading is of the running machine.
    print_line(out, "reading of " + (r.source.empty() ? std::string("this machine") : r.source));
    if (r.own_machine) print_line(out, "  (it carries no machine section: read with this machine's)");
    print_line(out, "  caches     " + caches_line(r.machine));
    print_line(out, "  NUMA       " + numa_line(r.machine));
    const MemoryModules& memory = r.machine.memory;
    // When modules are unknown, only the reason is printed; module lines and notes are skipped.
    if (!memory.known) {
        print_line(out, "  modules    unknown: " + memory.unknown_reason);
    } else {
        std::string count = std::to_string(memory.modules.size());
        if (memory.slots) count += " in " + std::to_string(*memory.slots) + " slots";
        print_line(out, "  modules    " + count + (memory.source.empty() ? "" : ", from " + memory.source));
        for (const MemoryModule& m : memory.modules) print_line(out, "    " + module_line(m));
        for (const std::string& note : memory.notes) print_line(out, "    note: " + note);
    }
    for (const Finding& f : r.findings) {
        std::string kind = f.kind;
        // Pads the kind to at least ten characters so finding texts line up. Longer kinds are kept
        // whole, which pushes their text to the right.
        kind.resize(std::max<std::size_t>(kind.size(), 10), ' ');
        print_line(out, "  " + kind + " " + f.text);
    }
}

ordered_json reading_to_json(const Reading& r) {
    ordered_json j;
    j["schema"] = kReadingSchema;
    j["source"] = r.source.empty() ? ordered_json(nullptr) : ordered_json(r.source);
    // "input" is written only when the reading has a source and did not fall back to this
    // machine's data.
    j["machine_from"] = r.own_machine || r.source.empty() ? "this machine" : "input";
    j["machine"] = machine_to_json(r.machine);
    ordered_json figures;
    // Each figure the reading lacks is written as null rather than left out.
    figures["buffer_bytes"] = optional_json(r.figures.buffer_bytes);
    figures["threads"] = optional_json(r.figures.threads);
    figures["single_gbps"] = optional_json(r.figures.single_gbps);
    figures["peak_gbps"] = optional_json(r.figures.peak_gbps);
    figures["scaling"] = optional_json(r.figures.scaling);
    figures["single_deviation_percent"] = optional_json(r.figures.single_deviation_percent);
    figures["peak_deviation_percent"] = optional_json(r.figures.peak_deviation_percent);
    j["figures"] = figures;
    j["theoretical_bandwidth"] = r.bandwidth ? bandwidth_json(*r.bandwidth) : ordered_json(nullptr);
    // Always an array, empty when there are no per-node figures; each entry is the bandwidth
    // object with "node" added as its last key.
    j["node_bandwidth"] = ordered_json::array();
    for (const NodeBandwidth& n : r.nodes) {
        ordered_json node = bandwidth_json(n.bandwidth);
        node["node"] = n.node;
        j["node_bandwidth"].push_back(node);
    }
    // Assigned null first so the key keeps its place in the ordered object whether or not a
    // measurement follows.
    j["measure"] = nullptr;
    if (r.measurement) {
        ordered_json sizes = ordered_json::array();
        for (const MeasuredSize& s : r.measurement->sizes) {
            sizes.push_back({{"role", s.role},
                             {"size_mb", s.size_mb},
                             {"single_gbps", s.single_gbps},
                             {"median_gbps", optional_json(measured_median(s))},
                             {"spread_percent", optional_json(measured_spread(s))}});
        }
        j["measure"] = {{"runs", r.measurement->runs}, {"sizes", sizes}};
    }
    j["findings"] = ordered_json::array();
    for (const Finding& f : r.findings) {
        j["findings"].push_back({{"kind", f.kind},
                                 {"verdict", f.verdict},
                                 {"figure", f.figure.empty() ? ordered_json(nullptr) : ordered_json(f.figure)},
                                 {"percent", optional_json(f.percent)},
                                 {"text", f.text}});
    }
    return j;
}

}  // namespace korvanex::report
