// korvanex-report run: the benchmark run several times, its figures summarised
// and, on request, kept as a run record (JSON, CSV, Markdown).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/benchmark_file.h"
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "analysis/environment.h"
#include "io/input.h"
#include "model/text.h"
#include "io/output.h"
#include "io/temporary.h"
#include "analysis/explain.h"
#include "export/explain_output.h"
#include "platform/host_settings.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/names.h"
#include "platform/terminal.h"
#include "export/prometheus.h"
#include "model/format.h"
#include "model/record.h"
#include "model/save_folder.h"
#include "parse/load.h"
#include "analysis/runs.h"
#include "analysis/soak.h"
#include "export/csv.h"
#include "export/json.h"
#include "export/markdown.h"
#include "export/terminal.h"
#include "export/text.h"
#include "model/save_folder.h"
#include "model/version.h"
#include "app/exit_status.h"

namespace korvanex::report {

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultRuns = 5;
constexpr int kMaxRuns = 1000;
constexpr double kNanosecondsPerSecond = 1e9;

struct RunSettings {
    int count = kDefaultRuns;
    std::string save_dir;
    std::string once;  // a mark: no runs when it exists; written after them
    std::string benchmark;
    std::string host;
    std::string export_json;
    std::string export_csv;
    std::string export_markdown;
    std::string export_prometheus;
    bool quiet = false;
    std::vector<std::string> args;
    double duration_seconds = 0.0;  // a soak (--duration) when above 0
    bool keep_going = false;
    double timeout_seconds = 0.0;  // --timeout; none when 0
    std::string timeout_text;      // as given, for "timed out after 10m"
    double every_seconds = 0.0;    // --every (KORVANEX_INTERVAL): measure again after this; once when 0
    std::string every_text;
    double kill_after_seconds = platform::kDefaultKillAfterSeconds;  // --kill-after
    std::string smbios;
};

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    char text[32] = "";
    if (const std::tm* utc = std::gmtime(&now)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
    return text;
}

// The active value of a kernel setting that marks it with brackets:
// "always [madvise] never" gives "madvise".
std::string bracketed(const std::string& text) {
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return text;
    return text.substr(open + 1, close - open - 1);
}

RunContext run_context(const RunSettings& settings, const std::string& benchmark,
                       const platform::HostSettings& host) {
    RunContext c;
    c.version = companion_version();
    c.host = settings.host.empty() ? host.host_name : settings.host;
    c.os = host.os_name;
    c.kernel = host.kernel_release;
    c.start_time = utc_now();
    c.benchmark_path = benchmark;
    std::string bytes;
    std::string ignored;
    if (read_input(benchmark, bytes, ignored)) c.benchmark_sha256 = sha256_hex(bytes);
    c.arguments = settings.args;
    c.cpu_brand = host.cpu_brand;
    c.logical_processors = host.logical_processors;
    c.affinity = processor_list(host.affinity);
    // The node's memory, not the container's: the limit is kept apart.
    if (const std::uint64_t installed = platform::installed_memory_bytes(); installed != 0) {
        c.memory_total_bytes = installed;
    }
    if (const std::uint64_t limit = memory_limit(host); limit != 0) c.memory_limit_bytes = limit;
    if (host.transparent_hugepages) c.transparent_hugepages = bracketed(trimmed(*host.transparent_hugepages));
    if (!host.governors.empty()) {
        std::string governors;
        for (const std::string& g : host.governors) {
            const std::string name = trimmed(g);
            if (governors.find(name) == std::string::npos) governors += (governors.empty() ? "" : ",") + name;
        }
        c.governor = governors;
    }
    if (host.intel_no_turbo) {
        c.turbo = trimmed(*host.intel_no_turbo) == "0";
    } else if (host.cpufreq_boost) {
        c.turbo = trimmed(*host.cpufreq_boost) == "1";
    }
    return c;
}

// The files of earlier runs in a save folder: run-N.txt, .err, .status and
// the record.
std::vector<std::string> earlier_runs(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code code;
    for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        const std::string name = platform::name_of(it->path().filename());
        if (name == kSavedRecordName || saved_run_file(name)) {
            found.push_back(name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The folder the runs write to: the save folder, new or without earlier
// runs, or a new temporary one. nullopt, with the problem printed, when
// there is none.
std::optional<fs::path> output_folder(const RunSettings& settings) {
    if (settings.save_dir.empty()) {
        std::optional<fs::path> folder = make_temporary_folder();
        if (!folder) print_error("cannot make a temporary folder for the runs' output");
        return folder;
    }
    const fs::path folder = platform::path_of(settings.save_dir);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        print_error(settings.save_dir + ": cannot make the save folder: " + error.message());
        return std::nullopt;
    }
    std::string problem;
    if (!check_writable(settings.save_dir, true, problem)) {
        print_error(settings.save_dir + ": cannot write in the save folder: " + problem);
        return std::nullopt;
    }
    const std::vector<std::string> earlier = earlier_runs(folder);
    if (!earlier.empty()) {
        std::string names;
        for (std::size_t i = 0; i < earlier.size() && i < 3; ++i) names += (i == 0 ? "" : ", ") + earlier[i];
        if (earlier.size() > 3) names += " and " + std::to_string(earlier.size() - 3) + " more";
        print_error(settings.save_dir + ": the folder already holds earlier runs (" + names +
                    "); remove them or save to another folder");
        return std::nullopt;
    }
    return folder;
}

// The time one run may take, and the words its failure gives when it takes
// longer ("timed out after " + `text`); no limit when `seconds` is 0.
struct RunLimit {
    double seconds = 0.0;
    std::string text;
};

// A soak's runs end with its budget: a run still going when the budget is
// spent gets this grace, the longer of kSoakGraceFloorSeconds and
// kSoakGraceLongestRuns times the longest run that finished, and then fails
// as timed out.
constexpr double kSoakGraceFloorSeconds = 60.0;
constexpr double kSoakGraceLongestRuns = 2.0;

// The time the next run may take: --timeout; in a soak (--duration) also no
// longer than to the end of the budget plus the soak's grace, with or
// without --timeout. {0, ""} for no limit.
RunLimit run_timeout(const RunSettings& settings, const RunSet& set) {
    RunLimit limit;
    if (settings.timeout_seconds > 0.0) limit = {settings.timeout_seconds, settings.timeout_text};
    if (settings.duration_seconds <= 0.0) return limit;
    double elapsed = 0.0;
    double longest = 0.0;
    for (const RunRecord& run : set.runs) {
        elapsed += run.duration_seconds;
        longest = std::max(longest, run.duration_seconds);
    }
    const double grace = std::max(kSoakGraceFloorSeconds, kSoakGraceLongestRuns * longest);
    const double left = std::max(0.0, settings.duration_seconds - elapsed);
    if (limit.seconds > 0.0 && limit.seconds <= left + grace) return limit;
    return {left + grace, "the soak's budget and its grace of " + format_duration(grace)};
}

// One run into the files `stem`.txt, .err and .status, stopped after
// `limit` when it has one; nullopt, with the problem printed and `status`
// set, when it could not be made.
std::optional<RunRecord> run_once(const std::string& benchmark, const RunSettings& settings, const std::string& stem,
                                  const RunLimit& limit, int& status) {
    // The output files are made here first, so that a folder that cannot
    // take them is reported as such, not as a benchmark that cannot start.
    const std::string report = stem + run_file_extension(RunFile::Report);
    const std::string errors = stem + run_file_extension(RunFile::Stderr);
    for (const std::string& file : {report, errors}) {
        if (!write_output(file, "")) {
            status = kStatusInputOutput;
            return std::nullopt;
        }
    }
    const std::int64_t start = platform::monotonic_ns();
    const platform::ProgramRun run =
        platform::run_program(benchmark, settings.args, report, errors, limit.seconds, settings.kill_after_seconds);
    if (!run.started) {
        std::error_code ignored;
        for (const std::string& file : {report, errors}) fs::remove(platform::path_of(file), ignored);
        print_error("cannot start " + benchmark + ": " + run.error);
        status = kStatusCannotStart;
        return std::nullopt;
    }
    const double duration = static_cast<double>(platform::monotonic_ns() - start) / kNanosecondsPerSecond;
    RunRecord record;
    record.status = run.status;
    // Stopped for its time, it failed, whatever status it ended with.
    if (run.timed_out) record.timed_out_after = limit.text;
    if (!write_output(stem + run_file_extension(RunFile::Status), status_file_text(record))) {
        status = kStatusInputOutput;
        return std::nullopt;
    }
    ReadRunResult read = read_run(stem);
    record.parsed = read.run.parsed;
    record.report = read.run.report;
    record.error = read.run.error;
    record.stderr_lines = read.run.stderr_lines;
    record.duration_seconds = duration;
    return record;
}

// Whether to start one more run: the loop's one decision point.
bool another_run(const RunSettings& settings, const RunSet& set) {
    if (platform::stop_signal() != 0) return false;
    if (settings.duration_seconds > 0.0) return soak_continues(set.runs, settings.duration_seconds, settings.keep_going);
    return set.runs.size() < static_cast<std::size_t>(settings.count);
}

// Every output asked for, checked before the first run; false, with the
// problem printed, when one cannot be written.
bool outputs_writable(const RunSettings& settings) {
    for (const std::string* path : {&settings.export_json, &settings.export_csv, &settings.export_markdown,
                                    &settings.export_prometheus}) {
        std::string problem;
        if (!path->empty() && !check_writable(*path, false, problem)) {
            print_error(*path + ": " + problem);
            return false;
        }
    }
    return true;
}

// The exports asked for; false when one could not be written.
bool write_exports(const RunSettings& settings, const RunSet& set) {
    bool ok = true;
    if (!settings.export_json.empty()) ok = write_output(settings.export_json, record_text(set)) && ok;
    if (!settings.export_csv.empty()) ok = write_output(settings.export_csv, runs_csv(set)) && ok;
    if (!settings.export_markdown.empty()) {
        ok = write_output(settings.export_markdown, summary_markdown(set, platform::host_system())) && ok;
    }
    if (!settings.export_prometheus.empty()) {
        ok = write_output(settings.export_prometheus, prometheus_text({metrics_of(set)})) && ok;
    }
    if (!settings.save_dir.empty()) {
        ok = write_output(platform::name_of(platform::path_of(settings.save_dir) / kSavedRecordName), record_text(set)) && ok;
    }
    return ok;
}

int run_benchmark(const RunSettings& settings, const std::string& argv0) {
    if (!settings.once.empty() && input_exists(settings.once)) {
        print_message(stderr, kProgram, settings.once + " exists: measured once already, nothing to do");
        return kStatusOk;
    }
    const std::string benchmark = settings.benchmark.empty() ? find_benchmark(argv0) : settings.benchmark;
    if (benchmark.empty()) {
        print_error(std::string("cannot find ") + kBenchmarkName + " beside korvanex-report or on PATH");
        return kStatusCannotStart;
    }
    if (!outputs_writable(settings)) return kStatusInputOutput;
    const MachineResult machine = read_this_machine(settings.smbios);
    if (!machine.ok) {
        print_error(describe(machine.problem));
        return kStatusInputOutput;
    }
    const platform::HostSettings host = platform::read_host_settings();
    RunSet set;
    set.context = run_context(settings, benchmark, host);
    set.machine = machine.machine;
    set.warnings = check_environment(host, platform::host_system());
    if (!settings.quiet) print_environment_warnings(stderr, kProgram, set.warnings);

    platform::catch_stop_signals();
    const std::optional<fs::path> folder = output_folder(settings);
    if (!folder) return kStatusInputOutput;

    int status = kStatusOk;
    const bool soak = settings.duration_seconds > 0.0;
    const bool rewrite_progress = soak && platform::standard_error_is_terminal();
    std::size_t progress_width = 0;
    while (status == kStatusOk && another_run(settings, set)) {
        const std::size_t number = set.runs.size() + 1;
        const std::string stem = platform::name_of(*folder / run_stem(number));
        if (!settings.quiet && !soak) {
            print_message(stderr, kProgram,
                          "run " + std::to_string(number) + " of " + std::to_string(settings.count) + ": " + benchmark);
        }
        const std::optional<RunRecord> record = run_once(benchmark, settings, stem, run_timeout(settings, set), status);
        if (record && platform::stop_signal() != 0) {
            // The runs done before the stop are kept, not the one it cut short.
            for (const RunFile file : {RunFile::Report, RunFile::Stderr, RunFile::Status}) {
                std::error_code ignored;
                fs::remove(platform::path_of(stem + run_file_extension(file)), ignored);
            }
            break;
        }
        if (record) set.runs.push_back(*record);
        if (record && soak && !settings.quiet) {
            print_progress(stderr, rewrite_progress,
                           progress_line(soak_progress(set.runs, settings.duration_seconds)), progress_width);
        }
    }
    end_progress(stderr, rewrite_progress, progress_width);
    if (settings.save_dir.empty()) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
    }
    const int signal_number = platform::stop_signal();
    if (status != kStatusOk && signal_number == 0) return status;
    set.interrupted = signal_number != 0;
    if (soak) set.soak = soak_record(set.runs, settings.duration_seconds, settings.keep_going, set.interrupted);
    print_run_summary(stdout, set, platform::host_system());
    if (soak) print_soak_summary(stdout, set.runs, *set.soak);
    if (!settings.quiet && signal_number == 0) {
        print_line(stdout, "");
        Reading reading = explain(*set.machine, figures_of(set));
        reading.source = "these runs";
        print_reading(stdout, reading);
    }
    // Stopped midway, a periodic measurement leaves the last complete one's
    // exports in place.
    const bool written = (settings.every_seconds > 0.0 && signal_number != 0) || write_exports(settings, set);
    if (signal_number != 0) {
        print_error("stopped by signal " + std::to_string(signal_number) + "; the " + std::to_string(set.runs.size()) +
                    " finished run" + (set.runs.size() == 1 ? " is" : "s are") + " kept in the summary" +
                    (settings.save_dir.empty() ? "" : " and the save folder"));
        return korvanex::kSignalStatusBase + signal_number;
    }
    if (!written) return kStatusInputOutput;
    const int verdict = runs_status(set.runs);
    if (!settings.once.empty() &&
        !write_output(settings.once, set.context.start_time + " status " + std::to_string(verdict) + "\n")) {
        return kStatusInputOutput;
    }
    return verdict;
}

// --every: the runs again and again, one start every `every_seconds`, until
// SIGINT or SIGTERM; each time the exports are replaced whole. A failing run
// is what the exports then say; only a benchmark that cannot be found, or an
// export that cannot be written, ends it.
int run_periodically(const RunSettings& settings, const std::string& argv0) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPoll = std::chrono::milliseconds(200);
    for (;;) {
        const Clock::time_point start = Clock::now();
        const int status = run_benchmark(settings, argv0);
        if (platform::stop_signal() != 0 || status == kStatusCannotStart || status == kStatusInputOutput) {
            return status;
        }
        print_message(stderr, kProgram, "measuring again in " + settings.every_text + " (--every)");
        const Clock::time_point next =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings.every_seconds));
        while (Clock::now() < next) {
            if (platform::stop_signal() != 0) return kStatusOk;  // stopped between measurements
            std::this_thread::sleep_for(kPoll);
        }
    }
}

}  // namespace

void add_run_command(CLI::App& app, Invocation& invocation) {
    auto settings = std::make_shared<RunSettings>();
    CLI::App* run = app.add_subcommand(
        "run", "Run korvanex several times, or for a time (--duration), and summarise the figures");
    CLI::Option* runs = run->add_option("-n,--runs", settings->count, "How many runs, one after another")
                            ->check(CLI::Range(1, kMaxRuns))
                            ->capture_default_str();
    CLI::Option* duration =
        run->add_option_function<std::string>(
               "--duration",
               [settings](const std::string& text) { settings->duration_seconds = parse_duration(text).seconds; },
               "Soak: repeat whole runs until DURATION (90s, 30m, 2h; at most 720h) is spent; stop at the first run "
               "that fails")
            ->type_name("DURATION")
            ->check(CLI::Validator([](const std::string& text) { return parse_duration(text).error; }, "",
                                   "duration"))
            ->excludes(runs);
    run->add_flag("--keep-going", settings->keep_going, "Soak on after a run that failed, to the end of DURATION")
        ->needs(duration);
    run->add_option_function<std::string>(
           "--timeout",
           [settings](const std::string& text) {
               settings->timeout_seconds = parse_duration(text).seconds;
               settings->timeout_text = text;
           },
           "Kill a run that takes longer than D (90s, 30m, 2h); it fails as \"timed out after D\"")
        ->type_name("D")
        ->check(CLI::Validator([](const std::string& text) { return parse_duration(text).error; }, "", "duration"));
    CLI::Option* every =
        run->add_option_function<std::string>(
               "--every",
               [settings](const std::string& text) {
                   settings->every_seconds = parse_duration(text).seconds;
                   settings->every_text = text;
               },
               "Measure again every D (90s, 30m, 24h) until stopped, replacing the exports each time (a DaemonSet's "
               "main container)")
            ->type_name("D")
            ->envname("KORVANEX_INTERVAL")
            ->check(CLI::Validator([](const std::string& text) { return parse_duration(text).error; }, "", "duration"));
    run->add_option_function<std::string>(
           "--kill-after",
           [settings](const std::string& text) { settings->kill_after_seconds = parse_duration(text).seconds; },
           "A run asked to stop (--timeout, the end of a soak, Ctrl-C) is killed D later if it still runs "
           "(default 10s)")
        ->type_name("D")
        ->check(CLI::Validator([](const std::string& text) { return parse_duration(text).error; }, "", "duration"));
    run->add_option("--save", settings->save_dir,
                    "Keep each run's report, standard error and status, and the run record, in DIR")
        ->type_name("DIR");
    run->add_option("--once", settings->once,
                    "Run nothing when MARK exists; write MARK after the runs (once per pod, with an emptyDir)")
        ->type_name("MARK")
        ->excludes(every);
    run->add_option("--korvanex", settings->benchmark, "The korvanex executable to run")->type_name("PATH");
    run->add_option("--host", settings->host,
                    "The host name the run record gives (default: KORVANEX_HOST, else this host's)")
        ->type_name("NAME")
        ->envname("KORVANEX_HOST");
    run->add_option("--export-json", settings->export_json, "Write the run record as JSON to FILE")->type_name("FILE");
    run->add_option("--export-csv", settings->export_csv, "Write one CSV row per run to FILE")->type_name("FILE");
    run->add_option("--export-markdown", settings->export_markdown, "Write the summary as Markdown to FILE")
        ->type_name("FILE");
    run->add_option("--export-prometheus", settings->export_prometheus,
                    "Write the figures as Prometheus metrics to FILE (node_exporter's textfile collector)")
        ->type_name("FILE");
    run->add_option("--smbios", settings->smbios,
                    "Read the memory modules from FILE: a copy of the SMBIOS table, or what dmidecode's dump-bin option writes")
        ->type_name("FILE");
    run->add_flag("-q,--quiet", settings->quiet,
                  "No environment warnings, no progress lines and no reading of the figures");
    run->add_option("KORVANEX-ARGS", settings->args, "Arguments for korvanex, after --");
    run->callback([settings, &invocation] {
        invocation.status = settings->every_seconds > 0.0 ? run_periodically(*settings, invocation.argv0)
                                                          : run_benchmark(*settings, invocation.argv0);
    });
}

}  // namespace korvanex::report
