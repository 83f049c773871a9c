// Writing outputs: a file appears whole under its name or not at all, and a
// temporary name is never shared with another writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "io/output.h"
#include "platform/file.h"
#include "temporary_folder.h"

namespace korvanex::report {
namespace {

namespace fs = std::filesystem;

using korvanex::testing::TemporaryFolder;

// Reads a whole file byte for byte; a file that cannot be opened reads as an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(AtomicWrite, NewFilesAreExclusiveAndOnlyWholeFilesTakeTheName) {
    const TemporaryFolder temporary("output-exclusive");
    const fs::path dir = temporary.path();
    // victim holds "keep", so a write through any of the names below would show as changed
    // contents.
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "keep";
    std::string error;
    // Whatever holds the name, a file or a link planted there (even one to
    // nowhere), is left alone and never followed.
    fs::create_symlink(victim, dir / "link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // The file itself, a link to it and a link to a missing target all count as taken.
    // write_new_file refuses each with NameTaken instead of writing through the link.
    for (const fs::path& taken : {victim, dir / "link", dir / "dangling"}) {
        EXPECT_EQ(platform::write_new_file(taken.string(), "new", error), platform::NewFile::NameTaken) << taken;
    }
    EXPECT_EQ(contents(victim), "keep");
    // Had the dangling link been followed, its target would now exist.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_EQ(platform::write_new_file((dir / "fresh").string(), "fresh", error), platform::NewFile::Written);
    EXPECT_EQ(contents(dir / "fresh"), "fresh");
    // A missing parent folder is a failure, not a taken name, and error carries the system's
    // message text.
    EXPECT_EQ(platform::write_new_file((dir / "no" / "such").string(), "x", error), platform::NewFile::Failed);
    EXPECT_EQ(error, "No such file or directory");

    // Unlike write_new_file, write_file_atomically replaces an existing file.
    ASSERT_TRUE(write_file_atomically(victim.string(), "replaced", error)) << error;
    EXPECT_EQ(contents(victim), "replaced");
    EXPECT_FALSE(write_file_atomically((dir / "no" / "out.json").string(), "x", error));
    EXPECT_EQ(error, "No such file or directory");
    // No entry may carry ".tmp-" in its name, and exactly the four names made above must remain.
    // So neither the replacement of victim nor the failed write left a file behind.
    std::size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 4u) << "victim, link, dangling, fresh";
}

TEST(WriteFileAtomically, ReplacesWholeOrLeavesNothing) {
    const TemporaryFolder temporary("output-atomic");
    const fs::path dir = temporary.path();
    const fs::path target = dir / "out.json";
    // The old text is longer than the new one. A write that only overwrote in place would read
    // "new and longer".
    std::ofstream(target, std::ios::binary) << "old and longer";
    std::string error;
    ASSERT_TRUE(write_file_atomically(target.string(), "new", error)) << error;
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    EXPECT_FALSE(write_file_atomically((dir / "no" / "out.json").string(), "x", error));
    EXPECT_EQ(error, "No such file or directory");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

// The temporary file is written, then its rename fails (a folder holds the
// name): the temporary file goes, the folder stays.
TEST(WriteFileAtomically, AFailedRenameRemovesTheTemporaryFile) {
    const TemporaryFolder temporary("output-rename");
    const fs::path dir = temporary.path();
    // The nested folder keeps out.json a non-empty folder, and lets the test check afterwards that
    // its contents survive.
    fs::create_directories(dir / "out.json" / "inside");
    std::string error;
    // Renaming onto the folder fails; the error text is only required to be non-empty.
    EXPECT_FALSE(write_file_atomically((dir / "out.json").string(), "text", error));
    EXPECT_FALSE(error.empty());
    std::size_t files = 0;
    // Every entry left must be the folder itself, so the temporary file written before the rename
    // is gone.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename(), "out.json") << "only the folder is left";
        ++files;
    }
    EXPECT_EQ(files, 1u);
    EXPECT_TRUE(fs::is_directory(dir / "out.json" / "inside"));
}

}  // namespace
}  // namespace korvanex::report
