#include "analysis/advice.h"

#include <cinttypes>
#include <cstdio>

#include "model/format.h"

namespace korvanex::report {

namespace {

// A mask of start /affinity has one bit per processor of one group.
constexpr std::uint32_t kMaskBits = 64;
constexpr const char* kMaskPlaceholder = "<hex mask>";
// cmd's start runs the program in this console (/b), waits for it (/wait),
// and works from PowerShell too, whose own start is another command.
constexpr const char* kWindowsPinPrefix = "cmd /c start /b /wait /affinity ";
constexpr const char* kRunCommand = " korvanex-report run";

std::string affinity_mask(const std::vector<std::uint32_t>& processors) {
    std::uint64_t mask = 0;
    for (const std::uint32_t p : processors) {
        if (p >= kMaskBits) return kMaskPlaceholder;
        mask |= std::uint64_t{1} << p;
    }
    if (mask == 0) return kMaskPlaceholder;
    char hex[sizeof mask * 2 + 1] = "";
    std::snprintf(hex, sizeof hex, "%" PRIX64, mask);
    return hex;
}

}  // namespace

std::string pinned_run_command(platform::System system, const std::vector<std::uint32_t>& processors) {
    if (system == platform::System::Windows) return kWindowsPinPrefix + affinity_mask(processors) + kRunCommand;
    return "taskset -c " + processor_list(processors) + kRunCommand;
}

std::string steadier_runs_advice(platform::System system) {
    if (system == platform::System::Windows) {
        return std::string("close other programs, choose the High performance power plan (powercfg /setactive "
                           "SCHEME_MIN), pin the runs with ") +
               kWindowsPinPrefix + kMaskPlaceholder + kRunCommand + ", or make more runs (-n)";
    }
    return "close other programs, set the performance governor, pin the runs with taskset, or make more runs (-n)";
}

}  // namespace korvanex::report
