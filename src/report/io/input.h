// Reading korvanex-report's inputs: whole files, or standard input, with the
// operating system's reason when that fails.
#pragma once

#include <cstddef>
#include <string>

namespace korvanex::report {

// The largest input read: far above any report or run record (a soak of
// thousands of runs stays within a few MiB), so that an endless input such as
// /dev/zero ends with a message rather than with the machine's memory.
constexpr std::size_t kMaxInputBytes = std::size_t{1} << 30;

// Reads the whole of `path` ("-": standard input) into `text`. On failure
// `error` is the reason ("Is a directory", "No such file or directory",
// "larger than 1024 MiB") and the result is false.
bool read_input(const std::string& path, std::string& text, std::string& error);

// The same with a limit of its own: past `limit` bytes it stops at once and
// `error` is "larger than N bytes".
bool read_input(const std::string& path, std::string& text, std::string& error, std::size_t limit);

// Whether a file or folder is there to read ("-" always is).
bool input_exists(const std::string& path);

// The name an input is shown by: "<stdin>" for "-", else the path with the
// bytes that are not UTF-8 as U+FFFD, so that every output can hold it.
std::string input_name(const std::string& path);

}  // namespace korvanex::report
