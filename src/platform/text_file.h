// Reading the kernel's small text files (/proc, /sys) on Linux; implemented
// in platform_posix.cpp.
#pragma once

#include <string>

namespace korvanex::platform {

// The whole contents of a small file; false when it cannot be read.
bool read_text_file(const std::string& path, std::string& text);

}  // namespace korvanex::platform
