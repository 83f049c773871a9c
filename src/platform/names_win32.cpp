// Windows implementation of names.h, and the UTF-8/UTF-16 conversion of
// utf16_win32.h.
#include "platform/names.h"

#include <cerrno>

#include "platform/utf16_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h.
#include <shellapi.h>

namespace korvanex::platform {

// The first call measures the UTF-16 length and the second fills it in. Empty text returns early
// because a zero-length input makes the conversion call fail.
std::wstring utf16_of(const std::string& text) {
    if (text.empty()) return L"";
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string utf8_of(const std::wstring& text) {
    if (text.empty()) return "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, the system allocates the text, and LocalFree releases it
// below. A code with no system text gives "error 1234".
std::string system_message(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message =
        length > 0 && text != nullptr ? utf8_of(std::wstring(text, length)) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    // Trailing line breaks, spaces and periods are stripped, so "Access is denied.\r\n" becomes
    // "Access is denied", ready to embed in a sentence.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

std::filesystem::path path_of(const std::string& name) { return std::filesystem::path(utf16_of(name)); }

std::string name_of(const std::filesystem::path& path) { return utf8_of(path.wstring()); }

std::FILE* open_file(const std::string& name, const char* mode) {
    // The mode is widened as well because _wfopen takes a wide mode: "rb" becomes L"rb".
    return _wfopen(utf16_of(name).c_str(), utf16_of(mode).c_str());
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // A count equal to argc is taken to mean that the system's command line is the one the C
    // runtime split into argv.
    if (wide == nullptr || count != argc) {
        // Not the command line the C runtime split (it cannot differ for a
        // program started normally): the ANSI arguments, as they are.
        if (wide != nullptr) LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    // Each wide argument is converted to UTF-8, which keeps names the ANSI argv could not spell.
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace korvanex::platform
