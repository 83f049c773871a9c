#include <cstdio>

#include "cli/commands.h"
#include "export/terminal.h"
#include "io/output.h"

namespace korvanex::report {

void print_error(const std::string& line) {
    print_message(stderr, kProgram, line);
}

namespace {

bool standard_output_reported = false;

}  // namespace

bool write_output(const std::string& path, const std::string& text) {
    if (path == "-" && standard_output_reported) return false;
    std::string error;
    if (write_file_atomically(path, text, error)) return true;
    if (path == "-") {
        standard_output_reported = true;
        print_error("standard output: " + error);
    } else {
        print_error(path + ": " + error);
    }
    return false;
}

bool standard_output_failed() { return standard_output_reported; }

}  // namespace korvanex::report
