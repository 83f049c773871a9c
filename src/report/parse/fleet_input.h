// The inputs of `fleet`: which files and folders a command line stands for,
// each read in turn.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "parse/load.h"

namespace korvanex::report {

// What a folder given to `fleet` may hold, in the words of its messages.
constexpr const char* kFleetFolderHolds =
    "run exports (*.json), reports (*.txt) and run --save folders (with run-N.txt files)";

// The inputs an argument stands for: itself, unless it is a folder that is
// not a `run --save` folder (one that holds run-N.txt files); then every run
// export (*.json), report (*.txt) and save folder directly inside it, in name
// order.
std::vector<std::string> fleet_inputs(const std::string& argument);

// One input, read.
struct FleetInput {
    std::string path;
    std::string host;  // the path's name without extension: the host of an input that cannot be read
    LoadResult loaded;
};

// Every input of `arguments`, read and handed to `take` one at a time, so
// that its text can be dropped before the next is read; a fleet's own JSON
// output, which may sit among the exports it was made of, is skipped.
void read_fleet_inputs(const std::vector<std::string>& arguments, const std::function<void(FleetInput)>& take);

}  // namespace korvanex::report
