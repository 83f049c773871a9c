// A temporary stream that a printing function writes to, and its contents
// read back as a string afterwards.
#pragma once

#include <cstdio>
#include <string>

namespace korvanex::unit {

class CapturedFile {
public:
    CapturedFile() : file_(std::tmpfile()) {}
    CapturedFile(const CapturedFile&) = delete;
    CapturedFile& operator=(const CapturedFile&) = delete;
    ~CapturedFile() {
        if (file_ != nullptr) std::fclose(file_);
    }

    std::FILE* get() const { return file_; }
    bool ok() const { return file_ != nullptr; }

    // Everything written so far.
    std::string text() const {
        std::string contents;
        if (file_ == nullptr) return contents;
        std::fflush(file_);
        std::rewind(file_);
        char chunk[4096];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) contents.append(chunk, n);
        std::fseek(file_, 0, SEEK_END);
        return contents;
    }

private:
    std::FILE* file_;
};

}  // namespace korvanex::unit
