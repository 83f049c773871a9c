/*
 * Builds three Markdown documents as strings: a fleet's counts with a host table and a group
 * table, a baseline comparison's figure table with lists of differences and failures, and a host's
 * run table with statistics per buffer size. Each function appends to one string from top to
 * bottom and passes most free text from the records through markdown_cell, while numbers and
 * verdict names go in as they are. The figure columns come from figures(), so a header, its rule
 * and every row walk the same list in the same order. The functions keep no state and need no
 * order of calls.
 */
#include "export/markdown.h"

#include <cmath>

#include "analysis/runs.h"
#include "analysis/soak.h"
#include "export/fleet_cells.h"
#include "export/text.h"
#include "model/format.h"

namespace korvanex::report {

std::string fleet_to_markdown(const Fleet& fleet) {
    // The counts line heads the document. Each fleet warning follows as a list item, and a blank
    // line closes that list only when there was one.
    std::string md = "## Korvanex fleet\n\n" + markdown_cell(counts_line(fleet)) + "\n\n";
    for (const std::string& warning : fleet.warnings) md += "- warning: " + markdown_cell(warning) + "\n";
    if (!fleet.warnings.empty()) md += "\n";
    std::string figure_heads;
    std::string figure_rule;
    // The figure headers and right-aligned rule cells are built once, in the same order the row
    // loops below use, so each row's cells line up under its header.
    for (const Figure& figure : figures()) {
        figure_heads += std::string(" ") + figure.label + " |";
        figure_rule += "---:|";
    }
    md += "| host | verdict | group |" + figure_heads + " reason |\n";
    md += "|---|---|---|" + figure_rule + "---|\n";
    for (const FleetHost& h : fleet.hosts) {
        // Hosts are written in fleet.hosts order. A host's figures are read by figure.index, so
        // its figures array must cover every index that figures() yields.
        md += "| " + markdown_cell(h.host) + " | " + verdict_name(h.verdict) + " | " + group_id(fleet, h) + " |";
        for (const Figure& figure : figures()) md += " " + format_figure(h.figures[figure.index], figure.format) + " |";
        // An empty reason is shown as "-" so the last cell is never blank.
        md += " " + markdown_cell(h.reason.empty() ? "-" : h.reason) + " |\n";
    }
    // The group table reuses figure_heads but not figure_rule. Its rule is rebuilt so that
    // fleet_judged figure columns are left-aligned and the other figure columns stay
    // right-aligned.
    md += "\n| group | hosts | hardware |" + figure_heads + "\n";
    md += "|---|---:|---|";
    for (const Figure& figure : figures()) md += figure.fleet_judged ? "---|" : "---:|";
    md += "\n";
    for (const FleetGroup& g : fleet.groups) {
        md += "| " + markdown_cell(g.id) + " | " + std::to_string(g.hosts) + " | " + markdown_cell(group_label(g)) +
              " |";
        for (const Figure& figure : figures()) md += " " + group_figure_text(g, figure) + " |";
        md += "\n";
    }
    // The threshold prints with one decimal, so a max_drop_percent of 10 reads "more than 10.0%
    // below". 1.4826 x MAD is the usual scaling of the median absolute deviation to a normal
    // standard deviation.
    md += "\nA host is slow when its single or peak GB/s is more than " + fixed(fleet.max_drop_percent, 1) +
          "% below its group's median and outside the band (median +/- 3 x 1.4826 x MAD).\n";
    return md;
}

std::string baseline_markdown(const BaselineVerdict& v) {
    std::string md = "## korvanex baseline comparison: " + outcome_text(v) + "\n\n";
    md += "Baseline: " + markdown_cell(join(v.baseline_sources, ", ")) + " (" + std::to_string(v.baseline_runs) +
          " runs); current: " + markdown_cell(join(v.current_sources, ", ")) + " (" + std::to_string(v.current_runs) +
          " runs).\n\n";
    md += "| figure | baseline | current | change | limit | U test p (Holm) | verdict |\n";
    md += "|---|---|---|---|---|---|---|\n";
    for (const FigureVerdict& f : v.figures) {
        // A side with no values shows "-". Otherwise side_text builds the cell from that side's
        // mean, standard deviation and count, and the unit follows it.
        const std::string base =
            f.baseline.empty() ? "-"
                               : side_text(f, f.baseline_mean, f.baseline_stddev, f.baseline.size()) + " " + f.unit;
        const std::string now =
            f.current.empty() ? "-" : side_text(f, f.current_mean, f.current_stddev, f.current.size()) + " " + f.unit;
        const std::string change = !f.compared ? "-" : change_text(f);
        // The verdict is picked by precedence: an uncompared figure says so, then a regression
        // wins, then a figure past its limit that is not a regression reads as noise, and only the
        // rest are ok.
        const std::string verdict = !f.compared    ? "not compared"
                                    : f.regression ? "**regression**"
                                    : f.past_limit ? "noise"
                                                   : "ok";
        // The p cell is filled only for noise-judged figures. It hands deciding_number kNoiseAlpha
        // and whether p_holm reaches it. Other rows show "-".
        md += "| " + f.key + " | " + base + " | " + now + " | " + change + " | " +
              format_number("%g", f.max_drop_percent) + " % | " +
              (f.noise_judged ? deciding_number(f.p_holm, 3, kNoiseAlpha, f.p_holm >= kNoiseAlpha, true) : "-") + " | " +
              verdict + " |\n";
    }
    const std::string note = noise_note(v);
    // The note gets its full stop here, and nothing is written when noise_note returns an empty
    // string.
    if (!note.empty()) md += "\n" + note + ".\n";
    // This section and the three after it appear only when their lists are non-empty. The allow
    // flags add a note that names the option which let the difference or partial record through.
    if (!v.differences.empty()) {
        md += "\nUnlike sides" + std::string(v.allow_different ? " (allowed by `--allow-different`)" : "") + ":\n\n";
        for (const Difference& d : v.differences) {
            md += "- " + d.what + ": " + markdown_cell(d.baseline) + " on the baseline, " + markdown_cell(d.current) +
                  " now\n";
        }
    }
    if (!v.partial.empty()) {
        md += "\nPartial records" + std::string(v.allow_partial ? " (allowed by `--allow-partial`)" : "") + ":\n\n";
        for (const PartialSource& p : v.partial) {
            md += "- " + p.side + " " + markdown_cell(p.source) + ": " + join(p.reasons, "; ") + "\n";
        }
    }
    if (!v.missing.empty()) {
        md += "\nFailed checks:\n\n";
        for (const std::string& m : v.missing) md += "- " + markdown_cell(m) + "\n";
    }
    if (!v.failed_runs.empty()) {
        md += "\nFailed runs:\n\n";
        for (const FailedRun& r : v.failed_runs) {
            md += "- " + r.side + " " + markdown_cell(r.source) + ", run " + std::to_string(r.run) + ": " +
                  markdown_cell(r.what) + "\n";
        }
    }
    return md;
}

std::string summary_markdown(const RunSet& set, platform::System system) {
    const std::vector<RunRecord>& runs = set.runs;
    std::string md = "## Korvanex runs";
    if (!set.context.host.empty()) md += " on " + markdown_cell(set.context.host);
    md += "\n\n| run | status | outcome | buffer bytes |";
    for (const Figure& figure : figures()) md += std::string(" ") + figure.label + " |";
    // Alignment: run and status right, outcome left, buffer bytes right, each figure right,
    // checksum right, failure left.
    md += " scalar checksum | failure |\n|---:|---:|---|---:|";
    // This loop counts to kFigureCount while the header walks figures(). Both must yield the same
    // number of figures, or the rule row falls out of step with the header.
    for (std::size_t i = 0; i < kFigureCount; ++i) md += "---:|";
    md += "---:|---|\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunCells c = run_cells(runs, i);
        md += "| " + c.run + " | " + c.status + " | " + c.outcome + " | " + c.buffer + " |";
        for (const std::string& cell : c.figures) md += " " + cell + " |";
        md += " " + c.checksum + " | " + markdown_cell(c.failure) + " |\n";
    }
    // Each buffer-size group gets its own subsection, titled with the runs it covers, with one
    // statistics row per figure summary.
    for (const BufferGroup& g : group_statistics(runs)) {
        md += "\n### " + buffer_name(g.buffer_bytes) + ", " + run_list(g.runs) + "\n\n";
        md +=
            "| figure | n | min | median | max | mean | std dev | spread |\n|---|---:|---:|---:|---:|---:|---:|---:|\n";
        for (const FigureSummary& f : g.figures) {
            const StatCells c = stat_cells(f);
            md += std::string("| ") + f.figure->label + " | " + c.n + " | " + c.min + " | " + c.median + " | " + c.max +
                  " | " + c.mean + " | " + c.deviation + " | " + c.spread + " |\n";
        }
    }
    md += "\n";
    // A soak's summary lines replace the interrupted note. The interrupted line is written only
    // for a set without a soak.
    if (set.soak) {
        for (const std::string& line : soak_summary_lines(runs, *set.soak)) md += "- soak: " + markdown_cell(line) + "\n";
    } else if (set.interrupted) {
        md += "- interrupted: the runs done before SIGINT or SIGTERM are kept\n";
    }
    for (const Warning& w : set.warnings) md += "- warning: " + markdown_cell(w.problem) + " (remedy: " + markdown_cell(w.remedy) + ")\n";
    for (const std::string& note : statistics_notes(runs, system)) md += "- statistics: " + note + "\n";
    const std::vector<std::string> faults = checksum_faults(runs);
    // The overall checksum verdict is written only when there are no faults. Otherwise each fault
    // gets its own line instead.
    if (faults.empty()) md += "- checksums: " + checksum_verdict(runs) + "\n";
    for (const std::string& fault : faults) md += "- checksums: " + fault + "\n";
    return md;
}

}  // namespace korvanex::report
