/*
 * Helpers the subcommands share: finding the benchmark executable, making a scratch folder, and
 * printing errors and writing outputs under the program's name. write_output keeps one flag for
 * the whole process, so a failing standard output is reported once however many writes hit it.
 * standard_output_failed lets later code read that flag.
 */
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "export/terminal.h"
#include "io/benchmark_file.h"
#include "io/output.h"
#include "io/temporary.h"
#include "platform/names.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace korvanex::report {

namespace fs = std::filesystem;

// The benchmark beside this program, else the one on PATH.
std::string find_benchmark(const std::string& argv0) {
    const std::string name = std::string(kBenchmarkName) + platform::executable_suffix();
    const std::string folder = own_folder(platform::own_executable_path(), argv0);
    if (!folder.empty()) {
        const fs::path beside = platform::path_of(folder) / name;
        std::error_code ignored;
        // Only a regular file beside this program counts; a failed check leaves the error code set
        // and falls through to the search on PATH.
        if (fs::is_regular_file(beside, ignored)) return platform::name_of(beside);
    }
    return platform::find_on_path(name);
}

// A new, empty folder for the runs' output when none was asked for.
std::optional<fs::path> make_temporary_folder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) return std::nullopt;
    std::string problem;
    const std::optional<std::string> folder = claim_temporary_name(
        platform::name_of(base / "korvanex-report-"),
        [](const std::string& name) {
            std::error_code made;
            // create_directory returns false both for a name that exists and on error; the error
            // code tells the two apart, giving Taken for the first and Failed for the second.
            if (fs::create_directory(platform::path_of(name), made)) return Claim::Made;
            return made ? Claim::Failed : Claim::Taken;
        },
        problem);
    if (!folder) return std::nullopt;
    return platform::path_of(*folder);
}


void print_error(const std::string& line) {
    print_message(stderr, kProgram, line);
}

namespace {

bool standard_output_reported = false;

}  // namespace

bool write_output(const std::string& path, const std::string& text) {
    // Once standard output has failed, later writes to it return false without trying again or
    // printing anything.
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
