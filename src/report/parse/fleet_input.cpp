/*
 * Turns fleet arguments into inputs and reads each through load_runs, handing every result to a
 * callback. A directory is expanded one level into its .json and .txt files and its save folders,
 * unless it is a save folder itself, which stays one input. An input that fails to load and proves
 * to be a fleet's own JSON output is dropped rather than handed on as a host.
 */
#include "parse/fleet_input.h"

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "io/input.h"
#include "model/record.h"
#include "model/text.h"
#include "model/save_folder.h"
#include "platform/names.h"

namespace korvanex::report {

namespace {

namespace fs = std::filesystem;


// A `run --save` folder: it holds run-N.txt files.
bool is_save_folder(const fs::path& folder) {
    // Iteration stops at the first error, so an unreadable folder counts as not a save folder. Any
    // entry named run-N.txt is enough, whatever its type.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::optional<SavedRunFile> file = saved_run_file(platform::name_of(it->path().filename()));
        if (file && file->file == RunFile::Report) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> fleet_inputs(const std::string& argument) {
    std::error_code error;
    const fs::path path = platform::path_of(argument);
    // A plain file, a missing path and a save folder each stand as the argument itself.
    if (!fs::is_directory(path, error) || is_save_folder(path)) return {argument};
    std::vector<std::string> inputs;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const fs::path entry = it->path();
        std::error_code ignored;
        // Subfolders qualify only as save folders. An entry whose type cannot be read is treated
        // as a file and judged by its extension.
        if (it->is_directory(ignored) ? is_save_folder(entry)
                                      : entry.extension() == ".json" || entry.extension() == ".txt") {
            inputs.push_back(platform::name_of(entry));
        }
    }
    if (error) return {argument};  // load_runs names the problem
    // Sorting full paths gives name order whatever order the directory listing returns.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

namespace {

// A fleet's own JSON output, which may sit among the exports it was made of.
bool is_fleet_output(const std::string& path) {
    if (platform::path_of(path).extension() != ".json") return false;
    std::string text;
    std::string reason;
    if (!read_input(path, text, reason)) return false;
    // Parsing without exceptions gives a discarded value on bad JSON, which is not an object, so a
    // non-JSON file yields false.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    return j.is_object() && j.contains("kind") && j["kind"] == "fleet";
}

// The host an unreadable input stands for: its name without the extension.
std::string host_of_path(const std::string& path) {
    fs::path p = platform::path_of(path);
    while (!p.empty() && p.filename().empty()) p = p.parent_path();  // "dir/"
    return valid_utf8(platform::name_of(p.stem()));
}

}  // namespace

void read_fleet_inputs(const std::vector<std::string>& arguments, const std::function<void(FleetInput)>& take) {
    for (const std::string& argument : arguments) {
        for (const std::string& input : fleet_inputs(argument)) {
            FleetInput read{input, host_of_path(input), load_runs(input)};
            // Only inputs that failed to load are checked for being fleet output, so a loaded
            // input is not read a second time.
            if (!read.loaded.ok && is_fleet_output(input)) continue;
            take(std::move(read));
        }
    }
}

}  // namespace korvanex::report
