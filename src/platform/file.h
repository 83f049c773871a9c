// Files that appear whole or not at all, for korvanex-report's outputs:
// file_posix.cpp and file_win32.cpp implement it.
#pragma once

#include <string>

namespace korvanex::platform {

enum class NewFile {
    Written,    // created, written, flushed to the disk and closed
    NameTaken,  // a file of that name exists: nothing was written
    Failed,     // the reason is in `error`; nothing is left under the name
};

// Creates `path` exclusively (it must not exist: O_EXCL, CREATE_NEW), so that
// two writers never share it, writes `text` into it and flushes it to the
// disk (fsync, FlushFileBuffers) before closing it.
NewFile write_new_file(const std::string& path, const std::string& text, std::string& error);

// Renames `from` over `to` in one step, then flushes the folder that holds
// `to` to the disk, so that the new name survives a power cut. False, with
// the reason, when the rename fails; a folder that cannot be flushed (some
// file systems refuse) does not count as a failure.
bool replace_file(const std::string& from, const std::string& to, std::string& error);

}  // namespace korvanex::platform
