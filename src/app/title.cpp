/*
 * Prints the report's title block and forwards beast mode's priority request to the platform
 * layer.
 */
#include "app/title.h"

#include "platform/platform.h"

namespace korvanex {

bool raise_priority() { return platform::raise_process_priority(); }

void print_title_block(std::FILE* out, const RunOptions& options) {
    std::fprintf(out, "KORVANEX\n");
    std::fprintf(out, "===============================\n\n");
    std::fprintf(out, "    mode               %s\n", mode_name(options.mode));
    // This line shows whether the request was granted, not just which mode was chosen.
    std::fprintf(out, "    priority           %s\n",
                 options.high_priority ? "high (process priority class)" : "normal");
}

}  // namespace korvanex
