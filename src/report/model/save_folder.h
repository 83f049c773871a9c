// The names of a `run --save` folder's files: run-N.txt (the report),
// run-N.err (standard error) and run-N.status (the exit status), N from 1,
// and record.json, the record of them all. Every reader and writer of such a
// folder names and recognises its files here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/record.h"

namespace korvanex::report {

enum class RunFile { Report, Stderr, Status };

// At most this many digits in N: a name with more is not a run's.
constexpr std::size_t kMaxRunNumberDigits = 9;

// "run-3"
std::string run_stem(std::size_t number);

// ".txt", ".err", ".status"
const char* run_file_extension(RunFile file);

// "run-3.txt"
std::string run_file_name(std::size_t number, RunFile file);

struct SavedRunFile {
    std::size_t number = 0;
    RunFile file = RunFile::Report;
};

// The run and file a name stands for; nullopt for a name that is not a run's
// file ("run-x.txt", "run-1.json", "notes.txt", more than kMaxRunNumberDigits
// digits).
std::optional<SavedRunFile> saved_run_file(std::string_view name);

// The second line of a run-N.status for a run that --timeout stopped.
constexpr const char* kTimedOutLine = "timed out after ";

// The text of a run-N.status for `run`: its exit status and a line feed, and
// "timed out after D" on a line of its own when --timeout stopped it.
std::string status_file_text(const RunRecord& run);

}  // namespace korvanex::report
