/*
 * Turns the report's data into terminal lines, each escaped by terminal_text before it is written;
 * all but a rewritten progress line go out through print_line. Tables are laid out in fixed-width
 * columns. formatted builds printf fields into a std::string, right_aligned and padded pad by
 * screen columns, and table_cell shortens names before their width is measured. Progress is a pair
 * of calls that share `width`: print_progress rewrites the current line after a carriage return
 * and records its length, and end_progress closes that line. print_comparison first fills a grid
 * of rows with one cell per side, then measures each column, then prints.
 */
#include "export/terminal.h"

#include <algorithm>
#include <cstdarg>

#include "analysis/runs.h"
#include "analysis/soak.h"
#include "analysis/statistics.h"
#include "export/fleet_cells.h"
#include "export/text.h"
#include "model/figures.h"
#include "model/format.h"
#include "model/run_outcome.h"

namespace korvanex::report {

namespace {

// printf's `format` with its arguments, as a string: the columns of the
// tables below.
__attribute__((format(printf, 1, 2))) std::string formatted(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // vsnprintf leaves `args` indeterminate once used, so a copy is taken first for the second
    // pass.
    va_copy(again, args);
    // With a null buffer and size 0 nothing is written; the result is the length the text needs
    // without its NUL, or negative on an encoding error, which yields an empty string.
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    // size() + 1 leaves room for the NUL that vsnprintf always writes, which lands in the
    // terminator slot a std::string keeps after its characters: a 5-character result is written
    // into 6 bytes.
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

const char* plural(std::size_t count) { return count == 1 ? "" : "s"; }

// `text` with spaces in front to `width` terminal columns.
std::string right_aligned(const std::string& text, std::size_t width) {
    const std::size_t columns = screen_width(text);
    // Widths are screen columns, not bytes, and a text already at least `width` wide comes back
    // unchanged rather than cut: "7.5" at width 6 gains three spaces, while a 9-column value at
    // width 6 overflows its column.
    return columns >= width ? text : std::string(width - columns, ' ') + text;
}

}  // namespace

void print_line(std::FILE* out, std::string_view line) {
    const std::string text = terminal_text(line) + "\n";
    // fwrite takes the bytes as they are, so a % in a host or file name is never read as a format.
    std::fwrite(text.data(), 1, text.size(), out);
}

void print_message(std::FILE* out, std::string_view program, std::string_view text) {
    print_line(out, std::string(program) + ": " + std::string(text));
}

void print_warning(std::FILE* out, std::string_view program, std::string_view text) {
    print_message(out, program, "warning: " + std::string(text));
}

void print_environment_warnings(std::FILE* out, std::string_view program, const std::vector<Warning>& warnings) {
    for (const Warning& w : warnings) {
        print_warning(out, program, w.problem);
        print_line(out, "    remedy: " + w.remedy);
    }
}

void print_progress(std::FILE* out, bool rewrite, const std::string& line, std::size_t& width) {
    const std::string text = terminal_text(line);
    if (!rewrite) {
        print_line(out, text);
    } else {
        // Spaces over what is left of a longer previous line.
        const std::string over = "\r" + text + std::string(width > text.size() ? width - text.size() : 0, ' ');
        std::fwrite(over.data(), 1, over.size(), out);
    }
    // Flushed because a rewritten line has no line feed and could otherwise wait in the stream's
    // buffer.
    std::fflush(out);
    // The recorded length leaves out the padding, so the next call pads only as far as this text
    // reached.
    width = text.size();
}

void end_progress(std::FILE* out, bool rewrite, std::size_t width) {
    // After rewritten lines the cursor sits at the end of the last one, and an empty line adds its
    // line feed. A width of 0 means nothing was shown, so no blank line is printed.
    if (rewrite && width > 0) print_line(out, "");
}

void print_run_summary(std::FILE* out, const RunSet& set, platform::System system) {
    const std::vector<RunRecord>& runs = set.runs;
    // Each figure's column one wider than its label.
    std::string heads = formatted("%-4s %-7s %-12s %14s", "run", "status", "outcome", "buffer bytes");
    for (const Figure& figure : figures()) heads += " " + right_aligned(figure.label, character_count(figure.label) + 1);
    print_line(out, heads + formatted(" %16s  %s", "scalar checksum", "failure"));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RunCells c = run_cells(runs, i);
        std::string line = formatted("%-4s %-7s %-12s", c.run.c_str(), c.status.c_str(), c.outcome.c_str());
        // A run that did not parse has no buffer, figures or checksum, so its line stops after the
        // outcome with the failure.
        if (!runs[i].parsed) {
            print_line(out, line + " " + c.failure);
            continue;
        }
        line += formatted(" %14s", c.buffer.c_str());
        for (const Figure& figure : figures()) {
            // Each value is right-aligned to that figure's header width; a wider value pushes the
            // rest of the line right.
            line += " " + right_aligned(c.figures[figure.index], character_count(figure.label) + 1);
        }
        print_line(out, line + formatted(" %16s", c.checksum.c_str()) + (c.failure.empty() ? "" : "  " + c.failure));
    }
    const std::vector<BufferGroup> groups = group_statistics(runs);
    for (const BufferGroup& g : groups) {
        print_line(out, "");
        // With a single group the table needs no title; with several, each is titled by its buffer
        // and run list.
        if (groups.size() > 1) print_line(out, buffer_name(g.buffer_bytes) + ", " + run_list(g.runs) + ":");
        print_line(out, formatted("%-15s %4s %10s %10s %10s %10s %9s %9s", "figure", "n", "min", "median", "max",
                                  "mean", "std dev", "spread"));
        for (const FigureSummary& f : g.figures) {
            const StatCells c = stat_cells(f);
            print_line(out, formatted("%-15s %4s %10s %10s %10s %10s %9s %9s", f.figure->label, c.n.c_str(),
                                      c.min.c_str(), c.median.c_str(), c.max.c_str(), c.mean.c_str(),
                                      c.deviation.c_str(), c.spread.c_str()));
        }
    }
    const std::vector<std::string> notes = statistics_notes(runs, system);
    if (!notes.empty()) print_line(out, "");
    for (const std::string& note : notes) print_line(out, "statistics: " + note);
    const std::vector<std::string> faults = checksum_faults(runs);
    print_line(out, "");
    // The overall checksum verdict is printed only when there are no faults; otherwise each fault
    // is its own line.
    if (faults.empty()) print_line(out, "checksums: " + checksum_verdict(runs));
    for (const std::string& fault : faults) print_line(out, "checksums: " + fault);
}

void print_soak_summary(std::FILE* out, const std::vector<RunRecord>& runs, const SoakRecord& soak) {
    print_line(out, "");
    for (const std::string& line : soak_summary_lines(runs, soak)) print_line(out, "soak: " + line);
}

void print_baseline_verdict(std::FILE* out, const BaselineVerdict& v) {
    print_line(out, "baseline: " + join(v.baseline_sources, ", ") + " (" + std::to_string(v.baseline_runs) + " run" +
                        plural(v.baseline_runs) + ")");
    print_line(out, "current:  " + join(v.current_sources, ", ") + " (" + std::to_string(v.current_runs) + " run" +
                        plural(v.current_runs) + ")");
    for (const Difference& d : v.differences) {
        // One line per difference between the sides; with allow_different set, the line says the
        // flag accepted it.
        print_line(out, "unlike: " + d.what + " " + d.baseline + " on the baseline, " + d.current + " now" +
                            (v.allow_different ? " (allowed by --allow-different)" : ""));
    }
    for (const PartialSource& p : v.partial) {
        print_line(out, "partial: " + p.side + " " + p.source + ": " + join(p.reasons, "; ") +
                            (v.allow_partial ? " (allowed by --allow-partial)" : ""));
    }
    for (const FailedRun& r : v.failed_runs) {
        print_line(out, "failed run: " + r.side + " " + r.source + ", run " + std::to_string(r.run) + ": " + r.what);
    }
    for (const std::string& m : v.missing) print_line(out, "failed check: " + m);
    for (const FigureVerdict& f : v.figures) print_line(out, figure_line(f));
    const std::string note = noise_note(v);
    if (!note.empty()) print_line(out, note);
    print_line(out, "verdict: " + outcome_text(v));
}

void print_fleet(std::FILE* out, const Fleet& fleet) {
    std::vector<std::string> hosts;
    // Starts at 4, the width of "host", and grows to the widest name; names are shortened once by
    // table_cell, so the width is measured on the text printed below.
    std::size_t width = 4;
    for (const FleetHost& h : fleet.hosts) {
        hosts.push_back(table_cell(h.host));
        width = std::max(width, screen_width(hosts.back()));
    }
    std::string heads = padded("host", width) + "  verdict   group";
    for (const Figure& figure : figures()) heads += "  " + std::string(figure.label);
    print_line(out, heads + "  reason");
    for (std::size_t i = 0; i < fleet.hosts.size(); ++i) {
        const FleetHost& h = fleet.hosts[i];
        std::string line = formatted("%s  %-8s  %-5s", padded(hosts[i], width).c_str(), verdict_name(h.verdict),
                                     terminal_text(group_id(fleet, h)).c_str());
        for (const Figure& figure : figures()) {
            // Each figure value is right-aligned to its label's length in bytes, so it ends under
            // the label's last character.
            line += "  " + right_aligned(format_figure(h.figures[figure.index], figure.format),
                                         std::string_view(figure.label).size());
        }
        print_line(out, line + "  " + (h.reason.empty() ? "-" : h.reason));
    }
    print_line(out, "");
    print_line(out, formatted("groups (medians of the hosts that did not fail; band: median +/- %.0f x %.4f x MAD)",
                              kBandWidth, kMadScale));
    for (const FleetGroup& g : fleet.groups) {
        print_line(out, formatted("%-5s  ", terminal_text(g.id).c_str()) + std::to_string(g.hosts) + " host" +
                            plural(g.hosts) + "  " + group_label(g));
        std::vector<std::string> medians;
        for (const Figure& figure : figures()) medians.push_back(figure.label + (" " + group_figure_text(g, figure)));
        // The seven spaces match the "%-5s  " prefix above, so the medians start under the host
        // count.
        print_line(out, "       " + join(medians, ", "));
    }
    print_line(out, "");
    print_line(out, "fleet: " + counts_line(fleet));
}

void print_comparison(std::FILE* out, const std::vector<ComparedSide>& reports) {
    struct Row {
        std::string label;
        std::vector<std::string> cells;
    };
    std::vector<Row> rows = {{"", {}}, {"CPU", {}}, {"threads", {}}, {"buffer", {}}};
    // Index of the first figure row, 4, after the four fixed rows; a figure's row is first_figure
    // + figure.index.
    const std::size_t first_figure = rows.size();
    for (const Figure& figure : figures()) rows.push_back({figure.label, {}});
    rows.push_back({"outcome", {}});
    rows.push_back({"runs", {}});
    // Each pass of this loop adds exactly one cell to every row, so the cells of all rows line up
    // with `widths` below.
    for (const ComparedSide& n : reports) {
        const Report& r = n.report;
        rows[0].cells.push_back(table_cell(n.name));
        rows[1].cells.push_back(table_cell(cpu_label(r)));
        rows[2].cells.push_back(r.threads ? std::to_string(*r.threads) : "-");
        rows[3].cells.push_back(
            r.buffer_bytes ? format_number("%.2f MiB", static_cast<double>(*r.buffer_bytes) / kBytesPerMiB) : "-");
        for (const Figure& figure : figures()) {
            // A ratio reads as a factor: "2.95x".
            const std::string cell = format_figure(r.*figure.field, figure.format);
            // An empty unit string (its first character NUL) gets the suffix; a missing value "-"
            // never does.
            rows[first_figure + figure.index].cells.push_back(cell + (*figure.unit || cell == "-" ? "" : "x"));
        }
        rows[rows.size() - 2].cells.push_back(outcome_name(r.outcome));
        rows.back().cells.push_back(std::to_string(n.runs) + (n.partial.empty() ? "" : ", partial"));
    }
    std::size_t label_width = 0;
    for (const Row& row : rows) label_width = std::max(label_width, row.label.size());
    std::vector<std::size_t> widths(reports.size(), 0);
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            widths[c] = std::max(widths[c], screen_width(row.cells[c]));
        }
    }
    for (const Row& row : rows) {
        std::string line = row.label;
        line.resize(label_width, ' ');
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            line += "  " + padded(row.cells[c], widths[c]);
        }
        // Drops the spaces left by padding the last column; a line of only spaces becomes empty,
        // since find_last_not_of returns npos and npos + 1 wraps to 0.
        line.erase(line.find_last_not_of(' ') + 1);
        print_line(out, line);
    }
    for (const ComparedSide& n : reports) {
        if (!n.partial.empty()) print_line(out, "partial: " + n.name + ": " + join(n.partial, "; "));
    }
}

}  // namespace korvanex::report
