/*
 * Reads a whole input, a file or standard input for "-", into a string in 64 KiB chunks, giving up
 * with a reason once the text would pass a byte limit. The three-argument read_input applies
 * kMaxInputBytes through the four-argument one and restates its size message in MiB; input_exists
 * and input_name treat "-" the same way.
 */
#include "io/input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "model/text.h"
#include "platform/names.h"

namespace korvanex::report {

namespace {

constexpr std::size_t kChunkBytes = 65536;

}  // namespace

bool read_input(const std::string& path, std::string& text, std::string& error) {
    if (read_input(path, text, error, kMaxInputBytes)) return true;
    // Only the size message is rewritten: kMaxInputBytes >> 20 is 1024, so it reads "larger than
    // 1024 MiB"; other reasons pass through.
    if (error.rfind("larger than", 0) == 0) {
        error = "larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB, too large for a report";
    }
    return false;
}

bool read_input(const std::string& path, std::string& text, std::string& error, std::size_t limit) {
    text.clear();
    const bool standard_input = path == "-";
    // Cleared so that a failure which sets no errno is reported as EIO, not as a stale value.
    errno = 0;
    std::FILE* in = standard_input ? stdin : platform::open_file(path, "rb");
    if (in == nullptr) {
        error = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    static char chunk[kChunkBytes];
    bool ok = true;
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
        if (got == 0) {
            if (std::ferror(in)) {
                error = std::strerror(errno != 0 ? errno : EIO);
                ok = false;
            }
            break;
        }
        // Checked before appending, so `text` never grows past `limit`.
        if (text.size() + got > limit) {
            error = "larger than " + std::to_string(limit) + " bytes";
            ok = false;
            break;
        }
        try {
            text.append(chunk, got);
        } catch (const std::bad_alloc&) {
            error = std::strerror(ENOMEM);
            ok = false;
            break;
        }
    }
    if (!standard_input) std::fclose(in);
    if (!ok) {
        // A failed read leaves `text` empty and frees its memory.
        text.clear();
        text.shrink_to_fit();
    }
    return ok;
}

bool input_exists(const std::string& path) {
    std::error_code error;
    return path == "-" || std::filesystem::exists(platform::path_of(path), error);
}

std::string input_name(const std::string& path) { return path == "-" ? "<stdin>" : valid_utf8(path); }

}  // namespace korvanex::report
