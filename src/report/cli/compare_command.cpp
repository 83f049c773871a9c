// korvanex-report compare: reports, save folders and run records side by side,
// or judged against a baseline (--baseline, baseline_command.cpp).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "export/text.h"
#include "analysis/compare.h"
#include "model/record.h"
#include "parse/load.h"
#include "export/svg.h"
#include "export/terminal.h"

namespace korvanex::report {

namespace {

// The options as CLI11 fills them; max_drop stays text here and is parsed only when --baseline is
// given.
struct CompareSettings {
    std::vector<std::string> sources;
    std::string svg_path;
    BaselineSettings baseline;
    std::string max_drop;
};

// Loads the sources in order and stops at the first that fails, printing its problem. The chart,
// when asked for, is written before the table is printed, and a failed write ends with
// kStatusInputOutput without printing the table.
int compare_sources(const CompareSettings& settings) {
    std::vector<ComparedSide> sides;
    for (const std::string& source : settings.sources) {
        const LoadResult loaded = load_runs(source);
        if (!loaded.ok) {
            print_error(describe(loaded.problem));
            return kStatusInputOutput;
        }
        // The source's name is passed through valid_utf8 before it becomes the side's label.
        sides.push_back(compared_side(valid_utf8(source), loaded.set));
    }
    if (!settings.svg_path.empty() && !write_output(settings.svg_path, comparison_svg(sides))) {
        return kStatusInputOutput;
    }
    print_comparison(stdout, sides);
    return kStatusOk;
}

}  // namespace

void add_compare_command(CLI::App& app, Invocation& invocation) {
    // Shared so that the callback, which outlives this function, still reaches the values CLI11
    // parses into it.
    auto settings = std::make_shared<CompareSettings>();
    CLI::App* compare =
        app.add_subcommand("compare", "Print reports side by side, or judge them against a baseline (--baseline)");
    compare->add_option("SOURCE", settings->sources, "Reports, run --save folders or run exports to compare")
        ->required();
    compare->add_option("--svg", settings->svg_path, "Also write a bar chart of the GB/s figures")
        ->type_name("OUT.svg");
    CLI::Option* baseline =
        compare->add_option("--baseline", settings->baseline.baseline,
                            "Judge the SOURCEs, as one side, against this report, run --save folder or run export")
            ->type_name("BASE");
    compare
        ->add_option("--max-drop", settings->max_drop,
                     "The drop in percent that a figure may show: PCT for all, or single=PCT,peak=PCT,arena=PCT "
                     "(default 5 each)")
        ->type_name("PCT|KEY=PCT,...")
        ->check(CLI::Validator(
            [](const std::string& text) { return parse_max_drop(text).error; }, "", "max-drop"))
        ->needs(baseline);
    compare->add_flag("--allow-different", settings->baseline.allow_different,
                      "Report a different buffer length, thread count or processor, but do not fail on it")
        ->needs(baseline);
    compare->add_flag("--allow-partial", settings->baseline.allow_partial,
                      "Report an interrupted record or a save folder with a run missing, but do not fail on it")
        ->needs(baseline);
    compare->add_option("--export-json", settings->baseline.export_json, "Write the verdict as JSON to FILE")
        ->type_name("FILE")
        ->needs(baseline);
    compare->add_option("--export-markdown", settings->baseline.export_markdown, "Write the verdict as Markdown to FILE")
        ->type_name("FILE")
        ->needs(baseline);
    // --svg and --baseline cannot be given together, since judging against a baseline draws no
    // chart.
    compare->get_option("--svg")->excludes(baseline);
    compare->callback([settings, &invocation] {
        // Without --baseline, the sources are only shown side by side and the drop options are
        // unused.
        if (settings->baseline.baseline.empty()) {
            invocation.status = compare_sources(*settings);
            return;
        }
        // The baseline settings are copied so that all SOURCEs become the current side; with no
        // --max-drop, the limits keep DropLimits' defaults.
        BaselineSettings baseline_settings = settings->baseline;
        baseline_settings.current = settings->sources;
        // parse_max_drop runs a second time here; the check on the option has already turned away
        // any text it cannot parse.
        if (!settings->max_drop.empty()) baseline_settings.limits = parse_max_drop(settings->max_drop).limits;
        invocation.status = compare_with_baseline(baseline_settings);
    });
}

}  // namespace korvanex::report
