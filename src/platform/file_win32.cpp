// Windows implementation of file.h.
#include "platform/file.h"

#include <algorithm>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/utf16_win32.h"

namespace korvanex::platform {

namespace {

std::string reason(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
        message.pop_back();
    }
    return narrow(message);
}

}  // namespace

NewFile write_new_file(const std::string& path, const std::string& text, std::string& error) {
    const HANDLE file =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return NewFile::NameTaken;
        error = reason(code);
        return NewFile::Failed;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file, text.data() + done, chunk, &written, nullptr) != 0 && written > 0;
        done += written;
    }
    ok = ok && FlushFileBuffers(file) != 0;
    DWORD code = ok ? 0 : GetLastError();
    if (CloseHandle(file) == 0 && ok) {
        ok = false;
        code = GetLastError();
    }
    if (ok) return NewFile::Written;
    error = reason(code);
    DeleteFileW(wide(path).c_str());
    return NewFile::Failed;
}

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
    // MOVEFILE_WRITE_THROUGH returns once the move is on the disk: Windows
    // has no folder to flush.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = reason(GetLastError());
        return false;
    }
    return true;
}

}  // namespace korvanex::platform
