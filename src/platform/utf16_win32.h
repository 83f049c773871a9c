// UTF-8 to UTF-16 and back, for the platform layer's Windows files: the one
// conversion that every call of the wide API goes through.
#pragma once

#include <string>

namespace korvanex::platform {

std::wstring utf16_of(const std::string& text);
std::string utf8_of(const std::wstring& text);

// The system's words for the error `code` (GetLastError()), in UTF-8,
// without the line break and full stop that end them.
std::string system_message(unsigned long code);

}  // namespace korvanex::platform
