/*
 * Turns the command line into RunOptions by walking argv left to right, and names the run mode for
 * the report. Value options read the following argument with strtod or a saturating strtol.
 */
#include "app/options.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace korvanex {

namespace {

constexpr const char* kNormalOption = "--normal";
constexpr const char* kPercentOption = "--percent";
constexpr const char* kSizeMbOption = "--size-mb";
constexpr int kDecimalBase = 10;

// strtol in base 10, saturated to the signed 32-bit range. `long` is only 32
// bits on some platforms, where strtol saturates by itself.
std::int32_t to_int32_saturated(const char* text) {
    // Text with no leading digits gives 0, and trailing characters are ignored, so "12abc" gives
    // 12.
    const long value = std::strtol(text, nullptr, kDecimalBase);
    if (value > static_cast<long>(INT32_MAX)) return INT32_MAX;
    if (value < static_cast<long>(INT32_MIN)) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

const char* mode_name(RunMode mode) { return mode == RunMode::Normal ? "normal" : "beast"; }

RunOptions parse_options(int argc, const char* const* argv) {
    RunOptions options;
    int i = 1;
    while (i < argc) {
        const char* arg = argv[i];
        // A null entry ends parsing early, as if argv stopped there.
        if (arg == nullptr) break;
        if (std::strcmp(arg, kNormalOption) == 0) {
            options.mode = RunMode::Normal;
            i += 1;
        } else if (std::strcmp(arg, kPercentOption) == 0) {
            // A value option given as the last argument stops the loop, leaving its field at the
            // default.
            if (i + 1 >= argc || argv[i + 1] == nullptr) break;
            options.percent = std::strtod(argv[i + 1], nullptr);
            i += 2;
        } else if (std::strcmp(arg, kSizeMbOption) == 0) {
            if (i + 1 >= argc || argv[i + 1] == nullptr) break;
            options.size_mb = to_int32_saturated(argv[i + 1]);
            i += 2;
        } else {
            i += 1;
        }
    }
    // The caller decides this after its own priority request, so parsing never sets it.
    options.high_priority = false;
    return options;
}

}  // namespace korvanex
