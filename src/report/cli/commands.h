// The commands of korvanex-report. Each file <name>_command.cpp adds one
// subcommand, its options and its handler to the program's CLI11 app;
// main.cpp only builds the app and calls these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/baseline.h"
#include "model/status.h"
#include "analysis/this_machine.h"

namespace CLI {
class App;
}  // namespace CLI

namespace korvanex::report {

// The name in front of every message.
constexpr const char* kProgram = "korvanex-report";

// What the commands share: how the program was started, and the status the
// handler that ran sets (status.h).
struct Invocation {
    std::string argv0;
    int status = kStatusOk;
};

void add_parse_command(CLI::App& app, Invocation& invocation);
void add_run_command(CLI::App& app, Invocation& invocation);
void add_compare_command(CLI::App& app, Invocation& invocation);
void add_fleet_command(CLI::App& app, Invocation& invocation);
void add_explain_command(CLI::App& app, Invocation& invocation);

// This machine, with its modules from `smbios_file` when it is not empty
// (this_machine.h); explain_command.cpp.
MachineResult read_this_machine(const std::string& smbios_file);

// compare --baseline BASE CURRENT...: the verdict on standard output, and in
// the exports asked for; kStatusOk, kStatusCheckFailed or kStatusInputOutput.
struct BaselineSettings {
    std::string baseline;
    std::vector<std::string> current;
    DropLimits limits;
    bool allow_different = false;
    bool allow_partial = false;
    std::string export_json;
    std::string export_markdown;
};
int compare_with_baseline(const BaselineSettings& settings);

// The benchmark's name, without the executable suffix.
constexpr const char* kBenchmarkName = "korvanex";

// The benchmark beside this program, else the one on PATH; empty when
// there is none.
std::string find_benchmark(const std::string& argv0);

// A new, empty folder in the temporary folder; empty when none can be made.
std::optional<std::filesystem::path> make_temporary_folder();

// Prints "korvanex-report: LINE" on standard error.
void print_error(const std::string& line);

// Writes `text` to `path` ("-": standard output) as write_file_atomically
// does; prints the problem and returns false on failure.
// Standard output's problem is printed once: later writes and the close at
// the end stay silent about it.
bool write_output(const std::string& path, const std::string& text);

// Whether write_output has already printed a problem of standard output.
bool standard_output_failed();

}  // namespace korvanex::report
