// Run mode, command-line options and the exit status of a run.
#pragma once

#include <cstdint>

#include "app/exit_status.h"

namespace korvanex {

enum class RunMode { Beast, Normal };

struct RunOptions {
    RunMode mode = RunMode::Beast;
    double percent = 0.0;        // "--percent"; set unless <= 0
    std::int32_t size_mb = 0;    // "--size-mb"; set only when > 0
    bool high_priority = false;  // Beast mode and the priority request granted
};

// The mode's name in the report: "beast" or "normal".
const char* mode_name(RunMode mode);

// Turns the arguments into options. Unknown arguments are ignored; the
// argument after "--percent" or "--size-mb" is always taken as its value.
// `high_priority` is always false here.
RunOptions parse_options(int argc, const char* const* argv);

}  // namespace korvanex
