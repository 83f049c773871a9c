// A folder of one test's own under the machine's temporary folder: its name is
// made unique by mkdtemp, so two test runs at once never share it, and it is
// removed with everything in it when the test ends. Shared by the tests of
// korvanex-report that write files.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace korvanex::testing {

class TemporaryFolder {
public:
    // korvanex-test-<name>-XXXXXX under TMPDIR (or /tmp); empty path() if it
    // cannot be made, which the test's first write then reports.
    explicit TemporaryFolder(const std::string& name) {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        std::string pattern = ((error ? std::filesystem::path("/tmp") : base) / ("korvanex-test-" + name + "-XXXXXX"))
                                  .string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

}  // namespace korvanex::testing
