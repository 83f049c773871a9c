// korvanex-report explain [INPUT]: what a figure means on the machine it was
// measured on: caches, memory modules and channels, memory profile, NUMA,
// scaling. Without INPUT, this machine alone. With --measure it runs the
// benchmark at a few sizes to see where the report's size reads from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "analysis/explain.h"
#include "analysis/measure.h"
#include "app/exit_status.h"
#include "io/input.h"
#include "parse/report_parser.h"
#include "platform/names.h"
#include "platform/process.h"
#include "analysis/this_machine.h"
#include "cli/commands.h"
#include "export/text.h"
#include "export/explain_output.h"
#include "export/terminal.h"
#include "model/record.h"
#include "parse/load.h"
#include "platform/machine.h"

namespace korvanex::report {

namespace {

// The values the explain options fill; measure_runs and measure_largest start at kMeasureRuns and
// kMeasureLargestMb.
struct ExplainSettings {
    std::string input;
    std::string smbios;
    std::string format = "text";
    bool measure = false;
    std::size_t measure_runs = kMeasureRuns;
    std::uint32_t measure_largest = kMeasureLargestMb;
    std::string benchmark;
};

// The benchmark run `measurement.runs` times at each of its sizes, one
// after another, the single-thread figures kept; kStatusOk, or the status to
// end with: a benchmark that cannot start, a stop signal.
int run_measurement(const std::string& benchmark, Measurement& measurement) {
    namespace fs = std::filesystem;
    // One folder holds the output of every run: each run writes run.txt and run.err there again.
    // The folder is removed at the end whatever the status.
    const std::optional<fs::path> folder = make_temporary_folder();
    if (!folder) {
        print_error("cannot make a temporary folder for the runs' output");
        return kStatusInputOutput;
    }
    const std::string out = platform::name_of(*folder / "run.txt");
    const std::string err = platform::name_of(*folder / "run.err");
    int status = kStatusOk;
    for (MeasuredSize& size : measurement.sizes) {
        // The status test in the loop condition ends every later inner loop at once after a stop
        // or a start failure. For example, with 3 runs and a signal during run 2 of the first
        // size, run 3 and all the other sizes are skipped.
        for (std::size_t run = 1; status == kStatusOk && run <= measurement.runs; ++run) {
            print_message(stderr, kProgram,
                          "measuring " + std::to_string(size.size_mb) + " MiB, run " + std::to_string(run) + " of " +
                              std::to_string(measurement.runs));
            const platform::ProgramRun ran =
                platform::run_program(benchmark, {"--normal", "--size-mb", std::to_string(size.size_mb)}, out, err);
            // The signal is checked before the run's result, so a stopped run's output is never
            // read; the status is kSignalStatusBase plus the signal number.
            if (const int signal_number = platform::stop_signal(); signal_number != 0) {
                print_error("stopped by signal " + std::to_string(signal_number) + "; nothing was read");
                status = korvanex::kSignalStatusBase + signal_number;
                break;
            }
            if (!ran.started) {
                print_error("cannot start " + benchmark + ": " + ran.error);
                status = kStatusCannotStart;
                break;
            }
            std::string text;
            std::string ignored;
            ParseResult parsed;
            // Output that cannot be read leaves parsed not ok, so it counts as failed, just like a
            // nonzero exit or a report without a single-thread figure.
            if (read_input(out, text, ignored)) parsed = parse_report(text);
            if (ran.status == 0 && parsed.ok && parsed.report.single_gbps) {
                size.single_gbps.push_back(*parsed.report.single_gbps);
            } else {
                // A failed run is only counted for its size; measuring goes on with the next run.
                ++size.failed;
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    return status;
}

int explain_command(const ExplainSettings& settings, const std::string& argv0) {
    std::string benchmark;
    // The benchmark is looked for before any input is loaded, so a missing benchmark ends the
    // command at once with kStatusCannotStart.
    if (settings.measure) {
        benchmark = settings.benchmark.empty() ? find_benchmark(argv0) : settings.benchmark;
        if (benchmark.empty()) {
            print_error(std::string("cannot find ") + kBenchmarkName + " beside korvanex-report or on PATH");
            return kStatusCannotStart;
        }
    }
    RunSet set;
    if (!settings.input.empty()) {
        LoadResult loaded = load_runs(settings.input);
        if (!loaded.ok) {
            print_error(describe(loaded.problem));
            return kStatusInputOutput;
        }
        set = loaded.set;
    }
    Machine machine;
    // A record without its own machine, or no INPUT at all, is explained against this machine.
    const bool own = !set.machine;
    // This machine is read when it is the one explained, or when --smbios supplies modules for a
    // record's machine.
    if (own || !settings.smbios.empty()) {
        const MachineResult read = read_this_machine(settings.smbios);
        if (!read.ok) {
            print_error(describe(read.problem));
            return kStatusInputOutput;
        }
        machine = read.machine;
        // A record's own machine keeps its caches and nodes; --smbios gives
        // its modules.
        if (!own) {
            const MemoryModules modules = machine.memory;
            machine = *set.machine;
            machine.memory = modules;
        }
    } else {
        machine = *set.machine;
    }
    const Figures figures = figures_of(set);
    std::optional<Measurement> measurement;
    if (settings.measure) {
        // Stop signals are caught from here on, so run_measurement can notice one after each run.
        platform::catch_stop_signals();
        // The sizes come from measure_plan, given the report's buffer length and the largest size
        // asked for.
        measurement = Measurement{settings.measure_runs, measure_plan(figures.buffer_bytes, settings.measure_largest)};
        if (const int status = run_measurement(benchmark, *measurement); status != kStatusOk) return status;
    }
    Reading reading = explain(machine, figures, measurement);
    reading.source = settings.input;
    // own_machine is set only when a record was given but carried no machine of its own; with no
    // INPUT there is no record to tell apart from this machine.
    reading.own_machine = own && !settings.input.empty();
    // --measure that measured nothing at all is no success.
    const bool measured_nothing =
        measurement && std::all_of(measurement->sizes.begin(), measurement->sizes.end(),
                                   [](const MeasuredSize& size) { return size.single_gbps.empty(); });
    const int status = measured_nothing ? kStatusCheckFailed : kStatusOk;
    // JSON goes to standard output through write_output, so a failing standard output gives
    // kStatusInputOutput; text is printed to stdout without that check.
    if (settings.format == "json") {
        return write_output("-", json_document(reading_to_json(reading))) ? status : kStatusInputOutput;
    }
    print_reading(stdout, reading);
    return status;
}

}  // namespace

MachineResult read_this_machine(const std::string& smbios_file) {
    // Reads this machine's layout from the platform layer and turns it into a Machine, with the
    // modules from smbios_file when that is not empty.
    return machine_from_layout(platform::read_machine_layout(), smbios_file);
}

void add_explain_command(CLI::App& app, Invocation& invocation) {
    auto settings = std::make_shared<ExplainSettings>();
    CLI::App* explain_app = app.add_subcommand(
        "explain", "What the figures mean on their machine: caches, memory modules and channels, NUMA, scaling");
    explain_app
        ->add_option("INPUT", settings->input,
                     "A report, run --save folder or run export (default: this machine alone)")
        ->type_name("INPUT");
    explain_app
        ->add_option("--smbios", settings->smbios,
                     "Read the memory modules from FILE: a copy of the SMBIOS table (/sys/firmware/dmi/tables/DMI), "
                     "or what dmidecode's dump-bin option writes")
        ->type_name("FILE");
    explain_app->add_option("--format", settings->format, "text, or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    CLI::Option* measure = explain_app->add_flag(
        "--measure", settings->measure,
        "Run korvanex at 32 MiB, at the report's size and at the largest size, a few runs each, and say from the "
        "single-thread figures whether the report's size reads at cache or at memory speed");
    // Each size is run from 1 to 20 times.
    explain_app->add_option("--measure-runs", settings->measure_runs, "Runs of each size for --measure")
        ->check(CLI::Range(1, 20))
        ->capture_default_str()
        ->needs(measure);
    explain_app
        ->add_option("--measure-largest", settings->measure_largest,
                     "The largest size --measure runs, in MiB (korvanex caps it at 80 % of the free memory)")
        ->type_name("MIB")
        ->check(CLI::Range(kMeasureSmallMb, kMeasureLargestMb))
        ->capture_default_str()
        ->needs(measure);
    explain_app->add_option("--korvanex", settings->benchmark, "The korvanex executable --measure runs")
        ->type_name("PATH")
        ->needs(measure);
    // The handler's status is stored in the shared invocation; argv0 is read from it when the
    // callback runs, not when the command is added.
    explain_app->callback(
        [settings, &invocation] { invocation.status = explain_command(*settings, invocation.argv0); });
}

}  // namespace korvanex::report
