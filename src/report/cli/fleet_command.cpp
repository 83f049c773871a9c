// korvanex-report fleet: every host's results, one verdict each.
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "export/text.h"
#include "analysis/fleet.h"
#include "analysis/soak.h"
#include "cli/commands.h"
#include "export/csv.h"
#include "export/json.h"
#include "export/markdown.h"
#include "export/prometheus.h"
#include "export/svg.h"
#include "export/terminal.h"
#include "io/input.h"
#include "model/format.h"
#include "model/version.h"
#include "parse/fleet_input.h"
#include "parse/hostlist.h"

namespace korvanex::report {

namespace {

// Everything the fleet command reads from its command line. The strings stay raw here: --max-age,
// --since and the host lists are checked and converted only in fleet_command, so that a bad value
// there ends with kStatusUsage and the option's own message.
struct FleetOptions {
    std::vector<std::string> inputs;
    std::string expect;
    std::string expect_file;
    double max_drop_percent = kDefaultMaxDropPercent;
    std::string export_json;
    std::string export_csv;
    std::string export_markdown;
    std::string export_prometheus;
    std::string svg;
    std::string max_age;
    std::string since;
    // Set by --job-timed-out and copied unchanged into FleetSettings.
    bool job_timed_out = false;
};

// --since: Unix seconds, or a UTC time as records write it.
std::optional<std::int64_t> since_time(const std::string& text) {
    // Only plain digits are read as Unix seconds. The limit of 18 digits keeps std::stoll from
    // overflowing, because the largest 18-digit number, 999999999999999999, is below the int64
    // maximum of about 9.22e18. An empty text, a sign or a 19-digit number goes to unix_seconds
    // instead.
    if (!text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos) {
        return std::stoll(text);
    }
    return unix_seconds(text);
}

// Fills `hosts` from --expect first and then appends the hosts of --expect-file, so both may be
// given and keep that order. Duplicates are not removed here. On the first bad list or unreadable
// file it prints the problem and returns false, and `hosts` may already hold the --expect part.
bool expected_hosts(const FleetOptions& options, std::vector<std::string>& hosts) {
    if (!options.expect.empty()) {
        HostList list = expand_hostlist(options.expect);
        if (!list.ok) {
            print_error("--expect: " + list.error);
            return false;
        }
        // The move replaces whatever `hosts` held; only the file's hosts are appended.
        hosts = std::move(list.hosts);
    }
    if (!options.expect_file.empty()) {
        std::string text;
        std::string reason;
        if (!read_input(options.expect_file, text, reason)) {
            print_error(input_name(options.expect_file) + ": " + reason);
            return false;
        }
        HostList list = expand_hostlist_file(text);
        if (!list.ok) {
            print_error(input_name(options.expect_file) + ": " + list.error);
            return false;
        }
        hosts.insert(hosts.end(), list.hosts.begin(), list.hosts.end());
    }
    return true;
}

// Runs in a fixed order: usage checks, then input checks, then reading, judging, printing and
// exports. Every usage error returns kStatusUsage before any input is opened.
int fleet_command(const FleetOptions& options) {
    FleetSettings settings;
    settings.max_drop_percent = options.max_drop_percent;
    if (!expected_hosts(options, settings.expected)) return kStatusUsage;
    if (!options.max_age.empty()) {
        const DurationResult age = parse_duration(options.max_age);
        if (!age.ok) {
            print_error("--max-age: " + age.error);
            return kStatusUsage;
        }
        settings.max_age_seconds = age.seconds;
    }
    if (!options.since.empty()) {
        settings.since = since_time(options.since);
        if (!settings.since) {
            print_error("--since: \"" + options.since +
                        "\" is neither Unix seconds nor a UTC time such as 2026-12-17T05:08:31Z");
            return kStatusUsage;
        }
    }
    settings.job_timed_out = options.job_timed_out;
    // The clock is read once, so every host's age is measured against the same moment.
    settings.now = static_cast<std::int64_t>(std::time(nullptr));
    // Every input is checked before any is read, so one missing path stops the command before
    // anything reaches standard output.
    for (const std::string& input : options.inputs) {
        if (!input_exists(input)) {
            print_error(input_name(input) + ": no such file or folder");
            return kStatusInputOutput;
        }
    }

    std::vector<HostSummary> hosts;
    read_fleet_inputs(options.inputs, [&](FleetInput input) { hosts.push_back(summarize_input(input)); });
    // With no results but expected hosts, the fleet is still judged, so an empty folder and a host
    // list can still give a verdict.
    if (hosts.empty() && settings.expected.empty()) {
        print_error(std::string("nothing to judge: a folder may hold ") + kFleetFolderHolds);
        return kStatusInputOutput;
    }

    const Fleet fleet = judge_fleet(std::move(hosts), settings);
    // Warnings go to standard error before the table goes to standard output.
    for (const std::string& warning : fleet.warnings) print_warning(stderr, kProgram, warning);
    print_fleet(stdout, fleet);
    // `&=` on bool does not short-circuit, so each requested export is attempted even after an
    // earlier one failed.
    bool written = true;
    if (!options.export_json.empty()) {
        written &= write_output(options.export_json, json_document(fleet_to_json(fleet, companion_version())));
    }
    if (!options.export_csv.empty()) written &= write_output(options.export_csv, fleet_to_csv(fleet));
    if (!options.export_markdown.empty()) written &= write_output(options.export_markdown, fleet_to_markdown(fleet));
    if (!options.export_prometheus.empty()) {
        written &= write_output(options.export_prometheus, fleet_prometheus_text(fleet));
    }
    if (!options.svg.empty()) written &= write_output(options.svg, fleet_svg(fleet));
    // A failed write outranks the fleet's verdict: the status is 2 even when every host is ok.
    if (!written) return kStatusInputOutput;
    return fleet_status(fleet);
}

}  // namespace

void add_fleet_command(CLI::App& app, Invocation& invocation) {
    // The options live in a shared_ptr, so the callback lambda keeps them alive after this
    // function returns. CLI11 fills them during parsing, before the callback runs.
    auto options = std::make_shared<FleetOptions>();
    CLI::App* fleet =
        app.add_subcommand("fleet", "One verdict per host of a fleet: ok, slow, unlike, mismatch, failed, missing");
    fleet->add_option("INPUT", options->inputs,
                      "Run exports, run --save folders or reports; any other folder: every export and save folder in it")
        ->required();
    fleet->add_option("--expect", options->expect, "Hosts that must have a result, as Slurm writes them: node[1-21]")
        ->type_name("HOSTS");
    fleet->add_option("--expect-file", options->expect_file, "A file of such host lists, one or more per line")
        ->type_name("FILE");
    fleet->add_option("--max-drop", options->max_drop_percent,
                      "Slow: more than this many percent below the group's median (and outside its band)")
        ->type_name("PERCENT")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // CLI::Range lets "nan" through: no comparison with it is true.
                return std::isfinite(std::strtod(text.c_str(), nullptr)) ? std::string() : "not a finite number";
            },
            "", "finite"))
        ->check(CLI::Range(0.0, 100.0))
        ->capture_default_str();
    fleet->add_option("--max-age", options->max_age,
                      "Missing: a host whose records started longer ago than this (90s, 30m, 2h)")
        ->type_name("DURATION");
    fleet->add_option("--since", options->since,
                      "Missing: a host whose records started more than 300 s (the clock skew allowed) before TIME, "
                      "the job's start: Unix seconds or 2026-12-17T05:08:31Z")
        ->type_name("TIME");
    fleet->add_flag("--job-timed-out", options->job_timed_out,
                    "The records' job reached its time limit: an interrupted or absent host says so");
    fleet->add_option("--export-json", options->export_json, "Write the verdicts, groups and bands as JSON to FILE")
        ->type_name("FILE");
    fleet->add_option("--export-csv", options->export_csv, "Write one CSV row per host to FILE")->type_name("FILE");
    fleet->add_option("--export-markdown", options->export_markdown, "Write the tables as Markdown to FILE")
        ->type_name("FILE");
    fleet->add_option("--export-prometheus", options->export_prometheus,
                      "Write each host's verdict and each group's medians as Prometheus metrics to FILE")
        ->type_name("FILE");
    fleet->add_option("--svg", options->svg, "Write each group's hosts as a chart with the median and band")
        ->type_name("OUT.svg");
    // The result is only stored; run() returns invocation.status after standard output is closed.
    fleet->callback([options, &invocation] { invocation.status = fleet_command(*options); });
}

}  // namespace korvanex::report
