// POSIX implementation of names.h: names are bytes, and UTF-8 is what the
// user's terminal and file names hold.
#include "platform/names.h"

namespace korvanex::platform {

std::filesystem::path path_of(const std::string& name) { return std::filesystem::path(name); }

std::string name_of(const std::filesystem::path& path) { return path.string(); }

std::FILE* open_file(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace korvanex::platform
