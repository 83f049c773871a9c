// korvanex-report parse: reports as JSON, CSV or Prometheus metrics.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "export/text.h"
#include "io/input.h"
#include "export/prometheus.h"
#include "parse/known_checksum.h"
#include "model/record.h"
#include "model/run_outcome.h"
#include "parse/load.h"
#include "model/report.h"
#include "model/format.h"
#include "model/version.h"
#include "export/csv.h"
#include "export/json.h"
#include "export/terminal.h"
#include "parse/report_parser.h"

namespace korvanex::report {

namespace {

// The parse command's command line: the files, the chosen output format and whether to go on past
// a bad file.
struct ParseSettings {
    std::vector<std::string> files;
    std::string format = "json";
    bool keep_going = false;
};

// One report as a record of one run, its metrics labelled with its name.
Metrics report_metrics(const std::string& name, const Report& report) {
    // The report is wrapped as a run set of one parsed run, so that metrics_of, which works on run
    // sets, also serves single reports.
    RunSet set;
    set.context.version = companion_version();
    RunRecord run;
    run.status = outcome_status(report.outcome);
    run.parsed = true;
    run.report = report;
    set.runs.push_back(run);
    Metrics m = metrics_of(set);
    m.report = name;
    return m;
}

// Takes the settings by value so that an empty file list can be replaced by "-", which stands for
// standard input.
int parse_files(ParseSettings settings) {
    if (settings.files.empty()) settings.files.push_back("-");
    std::vector<nlohmann::ordered_json> rows;
    std::vector<Metrics> metrics;
    bool any_bad = false;
    for (const std::string& file : settings.files) {
        const std::string name = input_name(file);
        std::string text;
        std::string reason;
        std::string problem;
        // A read failure and a parse failure both end up as one `problem` line. A good report
        // jumps past that path with `continue`.
        if (!read_input(file, text, reason)) {
            problem = describe(InputProblem{name, reason});
        } else {
            ParseResult parsed = parse_report(text);
            if (parsed.ok) {
                // The outcome is settled before both the JSON row and the metrics are made from
                // the report, so the two agree.
                settle_outcome(parsed.report);
                rows.push_back(to_json(name, parsed.report));
                // Metrics are only built when Prometheus output was asked for; JSON and CSV use
                // `rows` alone.
                if (settings.format == "prometheus") metrics.push_back(report_metrics(name, parsed.report));
                continue;
            }
            problem = describe(InputProblem{name, describe(parsed.error)});
        }
        print_error(problem);
        any_bad = true;
        // Without --keep-going, the first bad file ends the command with status 2 and nothing is
        // written to standard output.
        if (!settings.keep_going) return kStatusInputOutput;
    }
    // Several reports' metrics are told apart by a `report` label; a report
    // named twice is written once.
    std::vector<std::string> repeated;
    metrics = distinct_records(std::move(metrics), repeated);
    for (const std::string& name : repeated) {
        print_warning(stderr, kProgram, name + ": given more than once; its metrics are written once");
    }
    // When only one record is left, its name is emptied, so a lone report's metrics carry no
    // report name.
    if (metrics.size() == 1) metrics[0].report.clear();
    // Any format other than csv or prometheus is written as JSON; the IsMember check allows only
    // json as the third value.
    const std::string text =
        settings.format == "csv"          ? to_csv(rows)
        : settings.format == "prometheus" ? prometheus_text(metrics)
                                          : json_document(nlohmann::ordered_json(rows));
    if (!write_output("-", text)) return kStatusInputOutput;
    // With --keep-going, the good reports are printed, but any bad file still makes the status 2.
    return any_bad ? kStatusInputOutput : kStatusOk;
}

}  // namespace

void add_parse_command(CLI::App& app, Invocation& invocation) {
    auto settings = std::make_shared<ParseSettings>();
    CLI::App* parse = app.add_subcommand("parse", "Print reports as JSON, CSV or Prometheus metrics");
    parse->add_option("FILE", settings->files, "Reports to read; standard input when none or -");
    parse->add_option("--format", settings->format,
                      "json (an array of objects), csv, or prometheus (metrics for node_exporter's textfile collector)")
        ->check(CLI::IsMember({"json", "csv", "prometheus"}))
        ->capture_default_str();
    parse->add_flag("-k,--keep-going", settings->keep_going,
                    "Report each bad file on standard error and print the others; the status is still 2");
    // The callback only stores the status; the settings live in the shared_ptr captured here.
    parse->callback([settings, &invocation] { invocation.status = parse_files(*settings); });
}

}  // namespace korvanex::report
