// Whether an output stream is a terminal, for korvanex-report's progress
// line: terminal_posix.cpp and terminal_win32.cpp implement it.
#pragma once

namespace korvanex::platform {

// True when standard error is a terminal (a console on Windows), where a
// line may be rewritten in place with a carriage return.
bool standard_error_is_terminal();

}  // namespace korvanex::platform
