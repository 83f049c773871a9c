/*
 * Builds the small pieces of fleet output that the exporters share: a group's hardware label, a
 * host's group id, a group's figure text, the line of verdict counts and the flat JSON object for
 * each host. Hosts point to groups by a signed index, where a negative value means no group, and
 * group_id and host_json both look it up in fleet.groups. Figures are read from a host's or
 * group's figure array at the Figure's index.
 */
#include "export/fleet_cells.h"

#include "export/json_value.h"
#include "model/format.h"

namespace korvanex::report {


std::string group_label(const FleetGroup& g) {
    std::string label = processor_text(g.vendor, g.family, g.model, g.stepping);
    if (!g.cpu_brand.empty()) label += ", " + g.cpu_brand;
    if (g.logical_processors) label += ", " + std::to_string(*g.logical_processors) + " CPUs";
    if (g.memory_total_gib) label += ", " + fixed(*g.memory_total_gib, 1) + " GiB";
    // The buffer is always named, with "-" when it is unknown.
    label += ", buffer " + (g.buffer_bytes ? std::to_string(*g.buffer_bytes) + " bytes" : std::string("-"));
    return label;
}

std::string group_id(const Fleet& fleet, const FleetHost& h) {
    // A non-negative index is used without a check, so it must fall within fleet.groups.
    return h.group < 0 ? std::string("-") : fleet.groups[static_cast<std::size_t>(h.group)].id;
}

std::string group_figure_text(const FleetGroup& group, const Figure& figure) {
    const GroupFigure& f = group.figures[figure.index];
    // A figure that no host reported has no median to show.
    if (f.count == 0) return "-";
    const int decimals = figure.decimals;
    std::string text = fixed(f.median, decimals);
    // The band is shown only for figures the fleet judges hosts by, so with two decimals a result
    // reads like "12.34 (band 11.00 to 13.50)".
    if (figure.fleet_judged) text += " (band " + fixed(f.low, decimals) + " to " + fixed(f.high, decimals) + ")";
    return text;
}

std::string counts_line(const Fleet& fleet) {
    std::string line = std::to_string(fleet.hosts.size()) + " hosts:";
    // A fixed verdict order makes the line read the same for every fleet, and each verdict is
    // listed even when its count is zero.
    const Verdict order[] = {Verdict::Ok,       Verdict::Slow,   Verdict::Unlike,
                             Verdict::Mismatch, Verdict::Failed, Verdict::Missing};
    bool first = true;
    for (const Verdict v : order) {
        line += std::string(first ? " " : ", ") + std::to_string(count_verdict(fleet, v)) + " " + verdict_name(v);
        first = false;
    }
    return line;
}

nlohmann::ordered_json host_json(const Fleet& fleet, const FleetHost& h) {
    nlohmann::ordered_json j;
    j["host"] = h.host;
    // A host without a group gets null here, while group_id would give "-".
    j["group"] = h.group < 0 ? nlohmann::ordered_json() : nlohmann::ordered_json(group_id(fleet, h));
    j["verdict"] = verdict_name(h.verdict);
    j["reason"] = h.reason.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(h.reason);
    j["runs"] = h.runs;
    // One key per entry of figures(), in that order, with each value passed through or_null.
    for (const Figure& figure : figures()) j[figure.key] = or_null(h.figures[figure.index]);
    j["source"] = h.source.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(h.source);
    return j;
}

}  // namespace korvanex::report
