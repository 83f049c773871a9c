/*
 * Helpers the subcommands share: error lines on standard error that start with the program's name,
 * and an output write that prints its own failure.
 */
#include <cstdio>

#include "commands.h"
#include "output.h"

namespace korvanex::report {

void print_error(const std::string& line) { std::fprintf(stderr, "korvanex-report: %s\n", line.c_str()); }

bool write_output(const std::string& path, const std::string& text) {
    std::string error;
    if (write_file_atomically(path, text, error)) return true;
    // The message names "-" as standard output, so the user never sees a bare dash as the failing
    // path.
    print_error((path == "-" ? std::string("standard output") : path) + ": " + error);
    return false;
}

}  // namespace korvanex::report
