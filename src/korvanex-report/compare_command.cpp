// korvanex-report compare: reports, save folders and run records side by side.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "compare.h"
#include "record.h"

namespace korvanex::report {

namespace {

// Filled in by CLI11 while it parses. It is held by a shared_ptr because the callback, which runs
// after parsing, outlives add_compare_command's scope.
struct CompareSettings {
    std::vector<std::string> sources;
    std::string svg_path;
};

// Every source is loaded before anything is written. The first one that fails stops the command
// with an input/output status and no table.
int compare_sources(const CompareSettings& settings) {
    std::vector<ComparedSide> sides;
    for (const std::string& source : settings.sources) {
        const LoadResult loaded = load_runs(source);
        if (!loaded.ok) {
            std::fprintf(stderr, "%s\n", loaded.error.c_str());
            return kStatusInputOutput;
        }
        sides.push_back(compared_side(source, loaded.set));
    }
    // The SVG is written before the table. If the write fails, the command returns early and
    // prints no table.
    if (!settings.svg_path.empty() && !write_output(settings.svg_path, comparison_svg(sides))) {
        return kStatusInputOutput;
    }
    print_comparison(stdout, sides);
    return kStatusOk;
}

}  // namespace

void add_compare_command(CLI::App& app, Invocation& invocation) {
    auto settings = std::make_shared<CompareSettings>();
    CLI::App* compare = app.add_subcommand("compare", "Print reports side by side");
    compare->add_option("SOURCE", settings->sources, "Reports, run --save folders or run exports to compare")
        ->required();
    compare->add_option("--svg", settings->svg_path, "Also write a bar chart of the GB/s figures")
        ->type_name("OUT.svg");
    // The handler's result becomes the program's status through the shared Invocation.
    compare->callback([settings, &invocation] { invocation.status = compare_sources(*settings); });
}

}  // namespace korvanex::report
