#include "export/markdown.h"

#include "export/fleet_cells.h"
#include "model/format.h"

namespace korvanex::report {

std::string fleet_to_markdown(const Fleet& fleet) {
    std::string md = "## Korvanex fleet\n\n" + counts_line(fleet) + "\n\n";
    for (const std::string& warning : fleet.warnings) md += "- warning: " + markdown_cell(warning) + "\n";
    if (!fleet.warnings.empty()) md += "\n";
    md += "| host | verdict | group | single GB/s | peak GB/s | scaling | arena ns/block | reason |\n";
    md += "|---|---|---|---:|---:|---:|---:|---|\n";
    for (const FleetHost& h : fleet.hosts) {
        md += "| " + markdown_cell(h.host) + " | " + verdict_name(h.verdict) + " | " + group_id(fleet, h) + " | " +
              format_figure(h.single_gbps, "%.2f") + " | " + format_figure(h.peak_gbps, "%.2f") + " | " +
              format_figure(h.scaling, "%.2f") + " | " + format_figure(h.arena_ns_per_block, "%.3f") + " | " +
              markdown_cell(h.reason.empty() ? "-" : h.reason) + " |\n";
    }
    md += "\n| group | hosts | hardware | single GB/s | peak GB/s | scaling | arena ns/block |\n";
    md += "|---|---:|---|---|---|---:|---:|\n";
    for (const FleetGroup& g : fleet.groups) {
        md += "| " + g.id + " | " + std::to_string(g.hosts) + " | " + markdown_cell(group_label(g)) + " | " +
              figure_text(g.single_gbps, 2, true) + " | " + figure_text(g.peak_gbps, 2, true) + " | " +
              figure_text(g.scaling, 2, false) + " | " + figure_text(g.arena_ns_per_block, 3, false) + " |\n";
    }
    md += "\nA host is slow when its single or peak GB/s is more than " + fixed(fleet.max_drop_percent, 1) +
          "% below its group's median and outside the band (median +/- 3 x 1.4826 x MAD).\n";
    return md;
}

}  // namespace korvanex::report
