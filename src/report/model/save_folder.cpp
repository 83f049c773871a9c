/*
 * Builds and recognises the names of a save folder's per-run files (run-N plus an extension) and
 * writes the text of a run's status file. run_file_name and saved_run_file share run_stem and
 * run_file_extension, so a name written here with N of at most kMaxRunNumberDigits digits parses
 * back to the same number and file kind.
 */
#include "model/save_folder.h"

namespace korvanex::report {

namespace {

constexpr std::string_view kRunPrefix = "run-";

}  // namespace

std::string run_stem(std::size_t number) { return std::string(kRunPrefix) + std::to_string(number); }

// Report breaks out to the final return of ".txt", which also serves any value outside the three
// enumerators.
const char* run_file_extension(RunFile file) {
    switch (file) {
        case RunFile::Stderr:
            return ".err";
        case RunFile::Status:
            return ".status";
        case RunFile::Report:
            break;
    }
    return ".txt";
}

std::string run_file_name(std::size_t number, RunFile file) { return run_stem(number) + run_file_extension(file); }

std::optional<SavedRunFile> saved_run_file(std::string_view name) {
    // substr clamps at the name's length, so a name shorter than "run-" compares unequal instead
    // of throwing.
    if (name.substr(0, kRunPrefix.size()) != kRunPrefix) return std::nullopt;
    name.remove_prefix(kRunPrefix.size());
    std::size_t digits = 0;
    std::size_t number = 0;
    // Leading zeros are accepted: "run-007.txt" gives number 7. The digit cap is checked only
    // after the loop, so a long digit run is read in full and then refused.
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
        number = number * 10 + static_cast<std::size_t>(name[digits] - '0');
        ++digits;
    }
    if (digits == 0 || digits > kMaxRunNumberDigits) return std::nullopt;
    const std::string_view extension = name.substr(digits);
    // The extension must match exactly, so "run-3.txt.bak" or a bare "run-3" matches none and
    // gives nullopt.
    for (const RunFile file : {RunFile::Report, RunFile::Stderr, RunFile::Status}) {
        if (extension == run_file_extension(file)) return SavedRunFile{number, file};
    }
    return std::nullopt;
}

std::string status_file_text(const RunRecord& run) {
    // Example: status 124 with timed_out_after "10m" gives "124\ntimed out after 10m\n".
    std::string text = std::to_string(run.status) + "\n";
    if (!run.timed_out_after.empty()) text += kTimedOutLine + run.timed_out_after + "\n";
    return text;
}

}  // namespace korvanex::report
