// The commands of korvanex-report. Each file <name>_command.cpp adds one
// subcommand, its options and its handler to the program's CLI11 app;
// main.cpp only builds the app and calls these.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "status.h"

namespace korvanex::report {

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

// Prints "korvanex-report: LINE" on standard error.
void print_error(const std::string& line);

// Writes `text` to `path` ("-": standard output) as write_file_atomically
// does; prints the problem and returns false on failure.
bool write_output(const std::string& path, const std::string& text);

}  // namespace korvanex::report
