// The benchmark executable that `run` starts: where it is found, and its
// identity (SHA-256) for the run record.
#pragma once

#include <string>

namespace korvanex::report {

// The folder to look for the benchmark in first: that of this program's own
// executable `self` when known, else that of `argv0` when it names a path
// (where /proc is not mounted); empty when neither gives one.
std::string own_folder(const std::string& self, const std::string& argv0);

// The SHA-256 of `bytes`, as 64 lowercase hexadecimal digits.
std::string sha256_hex(const std::string& bytes);

}  // namespace korvanex::report
