/*
 * Writes outputs so that failures are reported rather than lost. write_text checks fwrite, fflush
 * and the error flag, and write_and_close adds fclose. write_file_atomically sends "-" to standard
 * output, writes an existing device or pipe in place, and otherwise writes the whole text to an
 * exclusively created temporary name beside the target before platform::replace_file gives it the
 * final name. check_writable probes by creating an empty file the same way, and
 * close_standard_output flushes std::cout, then stdout, before closing it.
 */
#include "io/output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "io/temporary.h"
#include "platform/file.h"
#include "platform/names.h"

namespace korvanex::report {

namespace {

namespace fs = std::filesystem;

// Maps the result of creating a new file onto a Claim: a taken name, a failure, or Made once the
// file is written.
Claim claim(platform::NewFile made) {
    switch (made) {
        case platform::NewFile::NameTaken:
            return Claim::Taken;
        case platform::NewFile::Failed:
            return Claim::Failed;
        case platform::NewFile::Written:
            break;
    }
    return Claim::Made;
}

std::string reason(int error_number) { return std::strerror(error_number); }

// Writes everything and closes; the first failure's reason in `error`.
bool write_and_close(std::FILE* out, const std::string& text, std::string& error) {
    const bool written = write_text(out, text, error);
    errno = 0;
    // fclose's reason replaces `error` only when the write succeeded, so the first failure is
    // kept; the stream is closed either way.
    if (std::fclose(out) != 0 && written) {
        error = reason(errno != 0 ? errno : EIO);
        return false;
    }
    return written;
}

}  // namespace

bool write_text(std::FILE* out, const std::string& text, std::string& error) {
    errno = 0;
    // fflush pushes buffered bytes out so that a full disk shows up here, and ferror catches an
    // error left by an earlier write on the stream.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0 || std::ferror(out)) {
        error = reason(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool write_file_atomically(const std::string& path, const std::string& text, std::string& error) {
    if (path == "-") return write_text(stdout, text, error);
    const fs::path target = platform::path_of(path);
    // A device or a pipe (/dev/stdout, /dev/full, a FIFO) cannot be replaced
    // by renaming a file over it: it is written in place.
    std::error_code kind_error;
    const fs::file_status kind = fs::status(target, kind_error);
    // A status error, a missing target or a regular file falls through to the temporary-file path.
    if (!kind_error && fs::exists(kind) && !fs::is_regular_file(kind) && !fs::is_directory(kind)) {
        errno = 0;
        std::FILE* out = platform::open_file(path, "wb");
        if (out == nullptr) {
            error = reason(errno != 0 ? errno : EIO);
            return false;
        }
        return write_and_close(out, text, error);
    }
    // A temporary name beside the target, created exclusively: two writers
    // never share one, and the file is on the disk before it takes the
    // final name.
    const std::optional<std::string> temporary = claim_temporary_name(
        path + ".tmp-", [&](const std::string& name) { return claim(platform::write_new_file(name, text, error)); },
        error);
    if (!temporary) return false;
    if (!platform::replace_file(*temporary, path, error)) {
        // The temporary file is removed, and a removal error is ignored so that `error` keeps the
        // replace's reason.
        std::error_code ignored;
        fs::remove(platform::path_of(*temporary), ignored);
        return false;
    }
    return true;
}

bool check_writable(const std::string& path, bool folder, std::string& error) {
    if (path == "-") return true;
    const fs::path target = platform::path_of(path);
    std::error_code kind_error;
    const fs::file_status kind = fs::status(target, kind_error);
    if (!folder && !kind_error && fs::is_directory(kind)) {
        error = "is a folder, not a file";
        return false;
    }
    if (!kind_error && fs::exists(kind) && !fs::is_regular_file(kind) && !fs::is_directory(kind)) return true;
    // The probe goes in the folder itself, or else in the file's parent, or in "." for a bare name
    // such as "out.json".
    const fs::path beside = folder ? target : (target.has_parent_path() ? target.parent_path() : fs::path("."));
    const std::optional<std::string> probe = claim_temporary_name(
        platform::name_of(beside / ".korvanex-report-check-"),
        [&](const std::string& name) { return claim(platform::write_new_file(name, "", error)); }, error);
    if (!probe) return false;
    std::error_code ignored;
    // The probe only showed that a file can be created there; it is removed at once, and a removal
    // error is ignored.
    fs::remove(platform::path_of(*probe), ignored);
    return true;
}

bool close_standard_output(std::string& error) {
    // CLI11 prints --help and --version through std::cout.
    errno = 0;
    std::cout.flush();
    if (std::cout.fail()) {
        error = reason(errno != 0 ? errno : EIO);
        std::fclose(stdout);
        return false;
    }
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int flush_error = errno;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && closed) return true;
    // The flush's reason, saved before fclose could change errno, is preferred to the close's.
    const int cause = !flushed ? flush_error : errno;
    error = reason(cause != 0 ? cause : EIO);
    return false;
}

}  // namespace korvanex::report
