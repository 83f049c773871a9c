// A cgroup made for one test, and runs of the program inside it. Shared by
// the tests of memory and thread limits.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace korvanex::testing {

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

inline bool path_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A cgroup below the test's own in the hierarchy that holds `controller`
// (v1's own, or v2's), removed again at the end. `reason` says why none could
// be made, or why a setting did not hold.
struct TestCgroup {
    std::string dir;
    std::string procs;  // the file a process joins it by
    std::string reason;
    bool v2 = false;

    explicit TestCgroup(const std::string& controller) {
        if (geteuid() != 0) {
            reason = "not root";
            return;
        }
        const std::string membership = read_text("/proc/self/cgroup");
        std::smatch m;
        const std::string child = "/korvanex-test-" + std::to_string(getpid());
        // The test's own cgroup from its membership line, without a trailing slash
        // (at the root, "/" gives "").
        auto own = [&m](std::size_t group) {
            std::string text = m[group].str();
            while (!text.empty() && text.back() == '/') text.pop_back();
            return text;
        };
        std::string path;
        if (std::regex_search(membership, m,
                              std::regex(R"((^|\n)\d+:([^:\n]*,)?)" + controller + R"((,[^:\n]*)?:([^\n]*))"))) {
            path = "/sys/fs/cgroup/" + controller + own(4) + child;
        } else if (std::regex_search(membership, m, std::regex(R"((^|\n)0::([^\n]*))"))) {
            const std::string parent =
                (path_exists("/sys/fs/cgroup/cgroup.controllers") ? "/sys/fs/cgroup" : "/sys/fs/cgroup/unified") +
                own(2);
            write_text(parent + "/cgroup.subtree_control", "+" + controller);
            path = parent + child;
            v2 = true;
        } else {
            reason = "no " + controller + " cgroup hierarchy in /proc/self/cgroup";
            return;
        }
        if (mkdir(path.c_str(), 0755) != 0) {
            reason = "cannot create " + path + ": " + std::strerror(errno);
            return;
        }
        dir = path;
        procs = dir + "/cgroup.procs";
    }

    // Writes `value` to the cgroup's `file` and reads it back.
    bool set(const std::string& file, const std::string& value) {
        if (dir.empty()) return false;
        std::string read_back = read_text(dir + "/" + file);
        if (write_text(dir + "/" + file, value)) read_back = read_text(dir + "/" + file);
        while (!read_back.empty() && std::isspace(static_cast<unsigned char>(read_back.back()))) read_back.pop_back();
        if (read_back == value) return true;
        reason = "cannot set " + dir + "/" + file + " to " + value;
        return false;
    }

    ~TestCgroup() {
        if (!dir.empty()) rmdir(dir.c_str());
    }
};

// The program with `args`, started in the cgroup whose process file is
// `procs`: a shell joins it, then becomes the program.
inline ProcessOptions in_cgroup(const std::string& procs, const std::vector<std::string>& args) {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", "echo $$ > \"$1\" && shift && exec \"$@\"", "sh", procs, korvanex_path()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    return options;
}

}  // namespace korvanex::testing
