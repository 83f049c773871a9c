/*
 * Prints a fleet and a comparison as aligned plain-text tables to a stdio stream. print_fleet
 * writes one row per host, then each group's medians on two lines, then a closing counts line.
 * print_comparison turns reports into columns, one per side, under fixed row labels, then lists
 * each side's partial notes. Names, CPU labels, groups and reasons pass through terminal_text
 * before printing, and widths come from character_count rather than byte size, so padded cells
 * line up.
 */
#include "export/table.h"

#include <algorithm>

#include "export/fleet_cells.h"
#include "export/text.h"
#include "model/format.h"

namespace korvanex::report {

void print_fleet(std::FILE* out, const Fleet& fleet) {
    std::vector<std::string> hosts;
    // The host column starts at 4 so the "host" heading always fits, and grows to the widest host
    // name.
    std::size_t width = 4;
    for (const FleetHost& h : fleet.hosts) {
        hosts.push_back(terminal_text(h.host));
        width = std::max(width, character_count(hosts.back()));
    }
    // The heading uses the same format string as the rows below, so its titles sit over their
    // columns.
    std::fprintf(out, "%s  %-8s  %-5s  %11s  %10s  %7s  %14s  %s\n", padded("host", width).c_str(), "verdict", "group",
                 "single GB/s", "peak GB/s", "scaling", "arena ns/block", "reason");
    for (std::size_t i = 0; i < fleet.hosts.size(); ++i) {
        const FleetHost& h = fleet.hosts[i];
        // The host text comes from the vector filled above, so its width matches the one used for
        // padding; a host with no reason shows "-".
        std::fprintf(out, "%s  %-8s  %-5s  %11s  %10s  %7s  %14s  %s\n", padded(hosts[i], width).c_str(),
                     verdict_name(h.verdict), terminal_text(group_id(fleet, h)).c_str(),
                     format_figure(h.single_gbps, "%.2f").c_str(), format_figure(h.peak_gbps, "%.2f").c_str(),
                     format_figure(h.scaling, "%.2f").c_str(), format_figure(h.arena_ns_per_block, "%.3f").c_str(),
                     h.reason.empty() ? "-" : terminal_text(h.reason).c_str());
    }
    std::fprintf(out, "\ngroups (medians of the hosts that did not fail; band: median +/- %.0f x %.4f x MAD)\n",
                 kBandWidth, kMadScale);
    for (const FleetGroup& g : fleet.groups) {
        // The unit reads "host" only when the group has exactly one, otherwise "hosts".
        std::fprintf(out, "%-5s  %zu host%s  %s\n", terminal_text(g.id).c_str(), g.hosts, g.hosts == 1 ? "" : "s",
                     terminal_text(group_label(g)).c_str());
        std::fprintf(out, "       single GB/s %s, peak GB/s %s, scaling %s, arena ns/block %s\n",
                     figure_text(g.single_gbps, 2, true).c_str(), figure_text(g.peak_gbps, 2, true).c_str(),
                     figure_text(g.scaling, 2, false).c_str(), figure_text(g.arena_ns_per_block, 3, false).c_str());
    }
    std::fprintf(out, "\nfleet: %s\n", counts_line(fleet).c_str());
}

void print_comparison(std::FILE* out, const std::vector<ComparedSide>& reports) {
    struct Row {
        const char* label;
        std::vector<std::string> cells;
    };
    // The order of this list is the printed order, and the loop below fills the rows by index, so
    // both must change together; the first row has an empty label and carries the side names as a
    // heading.
    std::vector<Row> rows = {{"", {}},          {"CPU", {}},         {"threads", {}},   {"buffer", {}},
                             {"single GB/s", {}}, {"peak GB/s", {}}, {"scaling", {}},  {"arena ns/block", {}},
                             {"outcome", {}},     {"runs", {}}};
    for (const ComparedSide& n : reports) {
        const Report& r = n.report;
        rows[0].cells.push_back(terminal_text(n.name));
        rows[1].cells.push_back(terminal_text(cpu_label(r)));
        rows[2].cells.push_back(r.threads ? std::to_string(*r.threads) : "-");
        rows[3].cells.push_back(
            r.buffer_bytes ? format_number("%.2f MiB", static_cast<double>(*r.buffer_bytes) / kBytesPerMiB) : "-");
        rows[4].cells.push_back(format_figure(r.single_gbps, "%.2f"));
        rows[5].cells.push_back(format_figure(r.peak_gbps, "%.2f"));
        rows[6].cells.push_back(format_figure(r.scaling, "%.2fx"));
        rows[7].cells.push_back(format_figure(r.arena_ns_per_block, "%.3f"));
        rows[8].cells.push_back(outcome_name(r.outcome));
        // The run count gets ", partial" when the side has any partial notes, which are printed in
        // full after the table.
        rows[9].cells.push_back(std::to_string(n.runs) + (n.partial.empty() ? "" : ", partial"));
    }
    std::size_t label_width = 0;
    for (const Row& row : rows) label_width = std::max(label_width, std::string(row.label).size());
    // Each side gets one width, the widest of its cells over all rows.
    std::vector<std::size_t> widths(reports.size(), 0);
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            widths[c] = std::max(widths[c], character_count(row.cells[c]));
        }
    }
    for (const Row& row : rows) {
        std::string line = row.label;
        // Labels are padded to the longest one, "arena ns/block" at 14 characters.
        line.resize(label_width, ' ');
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            line += "  " + padded(row.cells[c], widths[c]);
        }
        // Trailing padding is trimmed; a line of only spaces has no non-space, so npos + 1 wraps
        // to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        std::fprintf(out, "%s\n", line.c_str());
    }
    for (const ComparedSide& n : reports) {
        if (n.partial.empty()) continue;
        std::fprintf(out, "partial: %s: %s\n", terminal_text(n.name).c_str(), join(n.partial, "; ").c_str());
    }
}

}  // namespace korvanex::report
