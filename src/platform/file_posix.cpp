// POSIX implementation of file.h.
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvanex::platform {

namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask, as fopen makes files

// The folder part of `path`: "." for a bare name, "/" for one in the root.
std::string folder_of(const std::string& path) {
    // Example: "out/r.json" gives "out", and "/r.json" gives "/".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A short write continues from where it stopped and EINTR retries. A write of 0 bytes sets EIO, so
// the caller has a cause to report.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

NewFile write_new_file(const std::string& path, const std::string& text, std::string& error) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    // EEXIST returns NameTaken without setting error.
    if (fd < 0) {
        if (errno == EEXIST) return NewFile::NameTaken;
        error = std::strerror(errno);
        return NewFile::Failed;
    }
    bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    // errno is saved before close, which could overwrite it; a failed close counts only when the
    // writes and fsync succeeded.
    int cause = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (ok) return NewFile::Written;
    // The saved cause, or EIO when none was set, names the failure; the partly written file is
    // then removed, so nothing stays under the name.
    error = std::strerror(cause != 0 ? cause : EIO);
    ::unlink(path.c_str());
    return NewFile::Failed;
}

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const int folder = ::open(folder_of(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Both the folder's fsync result and a folder that cannot be opened are ignored, since the
    // rename has already succeeded.
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace korvanex::platform
