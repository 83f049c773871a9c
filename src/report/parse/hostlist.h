// Host lists as Slurm writes them: "node[1-21]", "n[01-03,7],gpu1",
// "rack[1-2]-n[1-4]". The `fleet` command's --expect and --expect-file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvanex::report {

struct HostList {
    bool ok = false;
    std::vector<std::string> hosts;  // in the order written, duplicates kept
    std::string error;               // what is wrong, when not ok
};

// Expands a comma-separated list in which each name may hold bracket
// ranges. A range keeps the width of its first bound ("[08-10]" gives 08,
// 09, 10); several brackets in one name give every combination. Spaces
// around the names are ignored; an empty name, an unclosed bracket, a
// descending range or a list of more than kMaxHosts names is an error.
HostList expand_hostlist(std::string_view text);

// A file of host lists: whitespace separates them, '#' starts a comment.
HostList expand_hostlist_file(std::string_view text);

constexpr std::size_t kMaxHosts = 1000000;

}  // namespace korvanex::report
