// Every output of korvanex-report goes through here, so that none is lost in
// silence: a write or close that fails is reported, and a file that was asked
// for appears under its final name only when it is complete.
#pragma once

#include <cstdio>
#include <string>

namespace korvanex::report {

// Writes `text` to `path` through a temporary file in the same folder, then
// renames it into place. "-" writes to standard output. On failure `error`
// is the operating system's reason ("No space left on device"), nothing is
// left under `path` or the temporary name, and the result is false.
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error);

// Whether `path` can be written later, checked before any work: a temporary
// file is made beside it (in the folder itself when `folder`) and removed.
// "-" and devices such as /dev/null pass. False, with the reason, when not.
bool check_writable(const std::string& path, bool folder, std::string& error);

// Writes `text` to `out`; false (with the reason) when the stream reports an
// error.
bool write_text(std::FILE* out, const std::string& text, std::string& error);

// Flushes and closes standard output; false (with the reason) when data was
// lost on the way, as with `> /dev/full` or a closed descriptor.
bool close_standard_output(std::string& error);

}  // namespace korvanex::report
