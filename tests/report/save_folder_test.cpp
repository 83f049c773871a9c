/*
 * Checks a save folder's run file names both ways: run_file_name builds run-N with one extension
 * for each RunFile, and saved_run_file reads a name back, yielding its number and kind or nothing.
 */
#include "model/save_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace korvanex::report {
namespace {

// The names every reader and writer of a save folder agrees on.
TEST(SaveFolderNames, RunFilesAndOtherNames) {
    EXPECT_EQ(run_file_name(3, RunFile::Report), "run-3.txt");
    EXPECT_EQ(run_file_name(12, RunFile::Stderr), "run-12.err");
    EXPECT_EQ(run_file_name(1, RunFile::Status), "run-1.status");
    struct Case {
        const char* name;
        std::optional<std::size_t> number;  // nullopt: not a run's file
        RunFile file;
    };
    // Numbers up to nine digits are accepted and ten are refused; the run- prefix is
    // case-sensitive, and the extension must end the name exactly.
    const std::vector<Case> cases = {
        {"run-1.txt", 1, RunFile::Report},
        {"run-10.err", 10, RunFile::Stderr},
        {"run-7.status", 7, RunFile::Status},
        {"run-999999999.txt", 999999999, RunFile::Report},
        {"run-1000000000.txt", std::nullopt, RunFile::Report},  // ten digits
        {"run-.txt", std::nullopt, RunFile::Report},
        {"run-x.txt", std::nullopt, RunFile::Report},
        {"run-1.json", std::nullopt, RunFile::Report},
        {"run-1.txt.bak", std::nullopt, RunFile::Report},
        {"record.json", std::nullopt, RunFile::Report},
        {"Run-1.txt", std::nullopt, RunFile::Report},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SavedRunFile> file = saved_run_file(c.name);
        ASSERT_EQ(file.has_value(), c.number.has_value());
        if (!file) continue;
        EXPECT_EQ(file->number, *c.number);
        EXPECT_EQ(file->file, c.file);
        // Each accepted name here must be rebuilt exactly from its parsed number and kind.
        EXPECT_EQ(run_file_name(file->number, file->file), c.name) << "names round-trip";
    }
}

}  // namespace
}  // namespace korvanex::report
