// korvanex-report compare --baseline: the current runs judged against a
// baseline, with an exit status for CI and fleet jobs.
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/baseline.h"
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "export/json.h"
#include "export/markdown.h"
#include "export/terminal.h"
#include "export/text.h"
#include "model/record.h"
#include "parse/load.h"

namespace korvanex::report {

namespace {

// Loads every source; prints the first problem and returns false.
bool load_side(const std::vector<std::string>& sources, std::vector<RunSet>& sets) {
    for (const std::string& source : sources) {
        LoadResult loaded = load_runs(source);
        if (!loaded.ok) {
            print_error(describe(loaded.problem));
            return false;
        }
        sets.push_back(std::move(loaded.set));
    }
    return true;
}

}  // namespace

int compare_with_baseline(const BaselineSettings& settings) {
    std::vector<RunSet> baseline;
    std::vector<RunSet> current;
    if (!load_side({settings.baseline}, baseline) || !load_side(settings.current, current)) return kStatusInputOutput;
    const BaselineVerdict verdict = judge_baseline(baseline, current, settings.limits, settings.allow_different, settings.allow_partial);
    bool written = true;
    if (!settings.export_json.empty()) {
        written = write_output(settings.export_json, json_document(baseline_to_json(verdict))) && written;
    }
    if (!settings.export_markdown.empty()) {
        written = write_output(settings.export_markdown, baseline_markdown(verdict)) && written;
    }
    print_baseline_verdict(stdout, verdict);
    return written ? verdict.status : kStatusInputOutput;
}

}  // namespace korvanex::report
