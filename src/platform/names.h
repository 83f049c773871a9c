// File names and command-line arguments as UTF-8, for korvanex-report:
// names_posix.cpp and names_win32.cpp implement it.
//
// Inside the program every string is UTF-8, names of files and folders
// included. These functions are where a name changes form for the system:
// on Windows to and from UTF-16 (the wide API, whatever the ANSI code page
// is), elsewhere not at all. A std::filesystem::path is made from a name
// with path_of and read back with name_of, never with path(std::string) or
// path::string(), which on Windows take the ANSI code page.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace korvanex::platform {

// The path that the UTF-8 name `name` spells.
std::filesystem::path path_of(const std::string& name);

// The UTF-8 name of `path`.
std::string name_of(const std::filesystem::path& path);

// std::fopen of the UTF-8 name `name`; errno says why on failure.
std::FILE* open_file(const std::string& name, const char* mode);

// The program's arguments in UTF-8: `argv` itself elsewhere; on Windows the
// command line as the system holds it (UTF-16), split as the C runtime
// splits it, since `argv` there is in the ANSI code page, which cannot
// spell most names (a CJK name in code page 1252, say).
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace korvanex::platform
