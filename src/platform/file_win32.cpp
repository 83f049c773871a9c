// Windows implementation of file.h. Paths are UTF-8 (names.h), given to the
// wide API.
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

#include "platform/utf16_win32.h"

namespace korvanex::platform {

NewFile write_new_file(const std::string& path, const std::string& text, std::string& error) {
    // The C runtime's descriptors, so that the reasons are those of fopen
    // and of the POSIX implementation: strerror's words.
    const int fd =
        _wopen(utf16_of(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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
    _wunlink(utf16_of(path).c_str());
    return NewFile::Failed;
}

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
    // MOVEFILE_WRITE_THROUGH returns once the move is on the disk: Windows
    // has no folder to flush.
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(utf16_of(from).c_str(), utf16_of(to).c_str(), flags) == 0) {
        error = system_message(GetLastError());
        return false;
    }
    return true;
}

}  // namespace korvanex::platform
