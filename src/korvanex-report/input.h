// Reading korvanex-report's inputs: whole files, or standard input, with the
// operating system's reason when that fails.
#pragma once

#include <string>

namespace korvanex::report {

// The largest input read: far above any report or run record, far below a
// machine's memory.
constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;

// Reads the whole of `path` ("-": standard input) into `text`. On failure
// `error` is the reason ("Is a directory", "No such file or directory",
// "larger than 64 MiB") and the result is false.
bool read_input(const std::string& path, std::string& text, std::string& error);

// "korvanex-report: NAME: reason", one line without its line feed.
std::string input_error(const std::string& name, const std::string& reason);

// The name an input is shown by: "<stdin>" for "-".
std::string input_name(const std::string& path);

}  // namespace korvanex::report
