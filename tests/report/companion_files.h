// What the black-box tests of korvanex-report share: the program run with
// arguments, and the files and folders they give it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_process.h"

namespace korvanex::report::testing {

// korvanex-report with these arguments.
inline korvanex::testing::ProcessResult companion(std::vector<std::string> args) {
    korvanex::testing::ProcessOptions options;
    options.argv = {KORVANEX_REPORT_EXE};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return korvanex::testing::run_process(options);
}

// A folder of this test's own, emptied first.
inline std::filesystem::path scratch(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(KORVANEX_REPORT_SCRATCH) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fake benchmark in `dir`: a shell script that runs `body`. It finds files
// beside itself with "$(dirname "$0")".
inline std::string fake_benchmark(const std::filesystem::path& dir, const std::string& body) {
    const std::filesystem::path path = dir / "fake-korvanex";
    write_file(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return path.string();
}

}  // namespace korvanex::report::testing
