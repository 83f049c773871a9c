// korvanex-report: the Korvanex benchmark's reports as data (parse), repeated
// runs with their spread (run), and reports side by side (compare).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "compare.h"
#include "environment.h"
#include "platform/host_settings.h"
#include "platform/process.h"
#include "report.h"
#include "runs.h"

namespace {

namespace fs = std::filesystem;
using korvanex::report::NamedReport;
using korvanex::report::ParseResult;

constexpr const char* kProgram = "korvanex-report";
constexpr const char* kStdinName = "<stdin>";
constexpr const char* kBenchmark = "korvanex";
constexpr int kDefaultRuns = 5;
constexpr int kMaxRuns = 1000;
constexpr int kInputError = 2;    // a file that is not a report, or cannot be read
constexpr int kUsageError = 2;    // a command line that does not parse
constexpr int kOwnFailure = 125;  // run: the benchmark cannot be found or started
// How many random folder names make_temporary_folder tries before it gives up.
constexpr int kTempNameAttempts = 100;

// Writes exactly text.size() bytes, so a NUL inside the text is written too and does not end the
// output.
void print(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// "-" reads standard input in 64 KiB chunks until fread gives 0 bytes; ferror then tells a read
// error apart from end of input. Other paths open in binary mode, so line endings pass through
// untranslated.
bool read_all(const std::string& path, std::string& text) {
    if (path == "-") {
        char chunk[65536];
        std::size_t got = 0;
        text.clear();
        while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) text.append(chunk, got);
        return std::ferror(stdin) == 0;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only badbit counts as a read failure; reaching end of file while filling the string is the
    // normal way to stop.
    return !in.bad();
}

// Reads and parses every file ("-" for standard input); prints the first
// problem and returns false.
bool load_reports(const std::vector<std::string>& files, std::vector<NamedReport>& reports) {
    for (const std::string& file : files) {
        // Messages name standard input "<stdin>" rather than "-".
        const std::string name = file == "-" ? kStdinName : file;
        std::string text;
        if (!read_all(file, text)) {
            std::fprintf(stderr, "%s: %s: cannot read the file\n", kProgram, name.c_str());
            return false;
        }
        const ParseResult parsed = korvanex::report::parse_report(text);
        if (!parsed.ok) {
            std::fprintf(stderr, "%s\n", korvanex::report::error_message(name, parsed.error).c_str());
            return false;
        }
        // Reports keep the order of the files given; the first unreadable or unparsable file stops
        // the loading.
        reports.push_back({name, parsed.report});
    }
    return true;
}

// No files means standard input. The format check in main admits only "json" or "csv", and
// anything but "csv" prints JSON.
int parse_command(std::vector<std::string> files, const std::string& format) {
    if (files.empty()) files.push_back("-");
    std::vector<NamedReport> reports;
    if (!load_reports(files, reports)) return kInputError;
    std::vector<nlohmann::ordered_json> rows;
    for (const NamedReport& r : reports) rows.push_back(korvanex::report::to_json(r.name, r.report));
    if (format == "csv") {
        print(stdout, korvanex::report::to_csv(rows));
    } else {
        // Indent of 2, non-ASCII characters kept as they are, and invalid UTF-8 replaced instead
        // of throwing while dumping.
        print(stdout, nlohmann::ordered_json(rows).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    }
    return 0;
}

// The SVG is written before the table, so a failed write returns kInputError with nothing printed
// on standard output.
int compare_command(const std::vector<std::string>& files, const std::string& svg_path) {
    std::vector<NamedReport> reports;
    if (!load_reports(files, reports)) return kInputError;
    if (!svg_path.empty()) {
        std::ofstream svg(svg_path, std::ios::binary);
        svg << korvanex::report::comparison_svg(reports);
        svg.close();
        // Checking the stream after close() catches a file that would not open and a write or
        // flush that failed alike.
        if (!svg) {
            std::fprintf(stderr, "%s: %s: cannot write the file\n", kProgram, svg_path.c_str());
            return kInputError;
        }
    }
    korvanex::report::print_comparison(stdout, reports);
    return 0;
}

// The benchmark beside this program, else the one on PATH.
std::string find_benchmark() {
    const std::string name = std::string(kBenchmark) + korvanex::platform::executable_suffix();
    const std::string self = korvanex::platform::own_executable_path();
    // An empty path means this program's own location is unknown, so only PATH is searched.
    if (!self.empty()) {
        const fs::path beside = fs::path(self).parent_path() / name;
        std::error_code ignored;
        // The error_code overload turns a stat failure into "not found" instead of an exception,
        // and the search falls back to PATH.
        if (fs::is_regular_file(beside, ignored)) return beside.string();
    }
    return korvanex::platform::find_on_path(name);
}

// A new, empty folder for the runs' output when none was asked for.
std::optional<fs::path> make_temporary_folder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return std::nullopt;
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const fs::path folder = base / ("korvanex-report-" + std::to_string(pick()));
        // create_directory returns true only when it made a new folder, so an existing folder of
        // the same name is never reused. Any failure just tries another random name, up to
        // kTempNameAttempts.
        if (fs::create_directory(folder, error)) return folder;
    }
    return std::nullopt;
}

// Filled by main's options. count stays in 1..kMaxRuns through the range check. An empty save_dir
// means a temporary folder that is removed afterwards, and an empty benchmark means
// find_benchmark.
struct RunSettings {
    int count = kDefaultRuns;
    std::string save_dir;
    std::string benchmark;
    bool quiet = false;
    std::vector<std::string> args;
};

int run_command(const RunSettings& settings) {
    const std::string benchmark = settings.benchmark.empty() ? find_benchmark() : settings.benchmark;
    if (benchmark.empty()) {
        std::fprintf(stderr, "%s: cannot find %s beside %s or on PATH\n", kProgram, kBenchmark, kProgram);
        return kOwnFailure;
    }
    // Warnings and progress go to standard error, so standard output carries only the summary.
    if (!settings.quiet) {
        korvanex::report::print_warnings(stderr,
                                         korvanex::report::check_environment(korvanex::platform::read_host_settings()));
    }
    std::optional<fs::path> folder;
    if (settings.save_dir.empty()) {
        folder = make_temporary_folder();
    } else {
        std::error_code error;
        // create_directories makes any missing parents, and a folder that already exists is not an
        // error.
        fs::create_directories(settings.save_dir, error);
        if (!error) folder = fs::path(settings.save_dir);
    }
    if (!folder) {
        std::fprintf(stderr, "%s: cannot make a folder for the runs' output\n", kProgram);
        return kOwnFailure;
    }

    std::vector<korvanex::report::RunRecord> runs;
    bool started = true;
    // Runs are numbered from 1, giving run-1.txt, run-1.err and run-1.status in the folder.
    for (int i = 1; i <= settings.count && started; ++i) {
        const std::string stem = (*folder / ("run-" + std::to_string(i))).string();
        if (!settings.quiet) std::fprintf(stderr, "%s: run %d of %d: %s\n", kProgram, i, settings.count, benchmark.c_str());
        const korvanex::platform::ProgramRun run =
            korvanex::platform::run_program(benchmark, settings.args, stem + ".txt", stem + ".err");
        // A benchmark that will not start ends all runs at once. The temporary folder is still
        // removed, then the command returns kOwnFailure without printing a summary.
        if (!run.started) {
            std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgram, benchmark.c_str(), run.error.c_str());
            started = false;
            break;
        }
        // The exit status is saved beside the output so that read_run can recover it later from a
        // --save folder.
        std::ofstream(stem + ".status") << run.status << "\n";
        korvanex::report::RunRecord record;
        record.status = run.status;
        std::string text;
        // Runs whose output cannot be read or parsed are still recorded with their error, so the
        // summary and runs_status see every run.
        if (!read_all(stem + ".txt", text)) {
            record.error = "cannot read " + stem + ".txt";
        } else {
            const ParseResult parsed = korvanex::report::parse_report(text);
            record.parsed = parsed.ok;
            record.report = parsed.report;
            if (!parsed.ok) record.error = korvanex::report::error_message(stem + ".txt", parsed.error);
        }
        runs.push_back(record);
    }
    // Only a folder this command made itself is removed; a --save folder is kept. Removal errors
    // are ignored.
    if (settings.save_dir.empty()) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
    }
    if (!started) return kOwnFailure;
    korvanex::report::print_run_summary(stdout, runs);
    return korvanex::report::runs_status(runs);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Korvanex reports as data, repeated runs with their spread, and reports side by side.", kProgram};
    // Exactly one subcommand is required, so the dispatch below always finds one parsed.
    app.require_subcommand(1);

    std::vector<std::string> parse_files;
    std::string format = "json";
    CLI::App* parse = app.add_subcommand("parse", "Print reports as JSON or CSV");
    parse->add_option("FILE", parse_files, "Reports to read; standard input when none or -");
    parse->add_option("--format", format, "json (an array of objects) or csv")
        ->check(CLI::IsMember({"json", "csv"}))
        ->capture_default_str();

    RunSettings run_settings;
    CLI::App* run = app.add_subcommand("run", "Run korvanex several times and summarise the figures");
    run->add_option("-n,--runs", run_settings.count, "How many runs, one after another")
        ->check(CLI::Range(1, kMaxRuns))
        ->capture_default_str();
    run->add_option("--save", run_settings.save_dir, "Keep each run's report, standard error and status in DIR")
        ->type_name("DIR");
    run->add_option("--korvanex", run_settings.benchmark, "The korvanex executable to run")->type_name("PATH");
    run->add_flag("-q,--quiet", run_settings.quiet, "No environment warnings and no progress lines");
    // Positional arguments, written after --, are passed to the benchmark unchanged.
    run->add_option("KORVANEX-ARGS", run_settings.args, "Arguments for korvanex, after --");

    std::vector<std::string> compare_files;
    std::string svg_path;
    CLI::App* compare = app.add_subcommand("compare", "Print reports side by side");
    compare->add_option("FILE", compare_files, "Reports to compare")->required();
    compare->add_option("--svg", svg_path, "Also write a bar chart of the GB/s figures")->type_name("OUT.svg");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help text or the parse error. A help request gives 0 and any other
        // parse error gives kUsageError.
        return app.exit(e) == 0 ? 0 : kUsageError;
    }
    std::fflush(stdout);
    if (parse->parsed()) return parse_command(parse_files, format);
    if (run->parsed()) return run_command(run_settings);
    // compare is the only subcommand left once parse and run are ruled out.
    return compare_command(compare_files, svg_path);
}
