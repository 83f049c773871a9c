// Windows implementation of file.h. Paths are in the process's code page,
// as the C runtime's fopen and std::filesystem take them from the command
// line.
#include "platform/file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace korvanex::platform {

namespace {

std::string reason(DWORD code) {
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(code);
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

NewFile write_new_file(const std::string& path, const std::string& text, std::string& error) {
    // The C runtime's descriptors, so that the reasons are those of fopen
    // and of the POSIX implementation: strerror's words.
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        if (errno == EEXIST) return NewFile::NameTaken;
        error = std::strerror(errno);
        return NewFile::Failed;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const auto chunk = static_cast<unsigned int>(std::min<std::size_t>(text.size() - done, 1u << 30));
        const int written = _write(fd, text.data() + done, chunk);
        ok = written > 0;
        if (ok) done += static_cast<std::size_t>(written);
    }
    ok = ok && _commit(fd) == 0;
    int cause = ok ? 0 : errno;
    if (_close(fd) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (ok) return NewFile::Written;
    error = std::strerror(cause != 0 ? cause : EIO);
    _unlink(path.c_str());
    return NewFile::Failed;
}

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
    // MOVEFILE_WRITE_THROUGH returns once the move is on the disk: Windows
    // has no folder to flush.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        error = reason(GetLastError());
        return false;
    }
    return true;
}

}  // namespace korvanex::platform
