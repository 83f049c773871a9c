// korvanex-report: the Korvanex benchmark's reports as data (parse), repeated
// runs with their spread (run), reports side by side (compare), one
// verdict per host of a fleet (fleet), and what the figures mean on their
// machine (explain). Each
// command lives in a file of its own (commands.h).
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "io/output.h"
#include "model/report.h"
#include "model/format.h"
#include "model/version.h"
#include "model/status.h"
#include "platform/names.h"

namespace {

using namespace korvanex::report;

constexpr const char* kStatusTable =
    "Exit status. parse and plain compare report data: they end with 0 on a report of a failed\n"
    "run. run, run --duration, compare --baseline and fleet judge:\n"
    "  0    everything asked for succeeded, and what is judged passed its checks\n"
    "  1    a check failed: a run that did not pass (mismatch, checksums that drift between runs,\n"
    "       AVX2 unsupported, no buffer, thread start failed, killed, timed out, unreadable\n"
    "       report); for compare --baseline, a figure that regressed, unlike sides, a side\n"
    "       without a completed run or a figure without a value on one side; for fleet, a host\n"
    "       that is not ok\n"
    "  2    an input or output problem: a file that cannot be read or is not a report, a bad\n"
    "       run-N.status, an SMBIOS table that is not well formed, a write error, or an export\n"
    "       or save folder found unwritable before the first run\n"
    "  64   a bad command line\n"
    "  125  the benchmark cannot be found or started\n"
    "  130  run stopped by SIGINT; the finished runs are summarised and exported\n"
    "  143  run stopped by SIGTERM; the same";

// The first argument that is not an option names the command; one that is
// not a command is named as such.
bool unknown_command(const CLI::App& app, int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return false;
    const std::string name = argv[1];
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == name) return false;
    }
    std::string names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    print_error("unknown command '" + name + "' (the commands are " + names + ")");
    return true;
}

int run(int argc, char** argv) {
    CLI::App app{"Korvanex reports as data, repeated runs with their spread, reports side by side, and fleets.",
                 "korvanex-report"};
    app.require_subcommand(1);
    // Printed with stdio rather than CLI11's std::cout, so that a write error
    // shows the operating system's reason when standard output is closed.
    app.add_flag_callback(
        "--version",
        [] {
            std::printf("korvanex-report %s\n", companion_version());
            throw CLI::Success();
        },
        "Print the version and exit");
    app.footer(kStatusTable);
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "korvanex-report: " + std::string(e.what()) + "\nRun with --help for more information.\n";
    });

    Invocation invocation;
    invocation.argv0 = argc > 0 ? argv[0] : "";
    add_parse_command(app, invocation);
    add_run_command(app, invocation);
    add_compare_command(app, invocation);
    add_fleet_command(app, invocation);
    add_explain_command(app, invocation);

    for (CLI::App* command : app.get_subcommands({})) command->footer(kStatusTable);

    if (unknown_command(app, argc, argv)) return kStatusUsage;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int shown = app.exit(e);
        if (shown == 0) {
            std::string error;
            if (!close_standard_output(error)) {
                print_error("standard output: " + error);
                return kStatusInputOutput;
            }
            return kStatusOk;
        }
        return kStatusUsage;
    }
    std::string error;
    if (!close_standard_output(error)) {
        if (!standard_output_failed()) print_error("standard output: " + error);
        return invocation.status == kStatusOk ? kStatusInputOutput : invocation.status;
    }
    return invocation.status;
}

}  // namespace

// The last resort for an exception that a command did not turn into a
// message of its own: the message with the program's name, and status 2,
// rather than std::terminate's abort (status 134) and a lost output.
int main(int argc, char** argv) {
    try {
        // UTF-8 from here on, whatever the system's own form of the command
        // line is.
        std::vector<std::string> arguments = korvanex::platform::utf8_arguments(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments) pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        return run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::exception& e) {
        std::fflush(stdout);
        print_error(std::string("internal error: ") + e.what());
        return kStatusInputOutput;
    }
}
