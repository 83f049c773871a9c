// The inputs of `fleet`: which files and folders a command line stands for,
// and each host's summary read from them.
#pragma once

#include <string>
#include <vector>

#include "analysis/fleet.h"

namespace korvanex::report {

// The inputs an argument stands for: itself, unless it is a folder that is
// not a `run --save` folder (one that holds run-N.txt files); then every run
// export (*.json) and save folder directly inside it, in name order.
std::vector<std::string> fleet_inputs(const std::string& argument);

// Every input, one at a time: read, reduced to its host's summary, and its
// text dropped, so that memory grows with the hosts and not with the files.
// An input that cannot be read or is not a record is a failed host named by
// its file name without extension; a fleet's own JSON output is skipped.
std::vector<HostSummary> load_fleet(const std::vector<std::string>& arguments);

}  // namespace korvanex::report
