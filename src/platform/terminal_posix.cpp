// Linux implementation of terminal.h.
#include "platform/terminal.h"

#include <unistd.h>

namespace korvanex::platform {

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace korvanex::platform
