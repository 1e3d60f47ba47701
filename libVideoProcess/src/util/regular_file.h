#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace qel::video {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a named file for reading only when it is a regular file: a FIFO would
// block the first read for ever and a device never ends. The type is checked
// on the opened descriptor (opened without blocking), so the name cannot be
// swapped between the check and the read. Empty, with errno set, otherwise.
FilePtr openRegularFile(const char* path);

// Whether openRegularFile would succeed.
bool canOpenRegularFile(const std::string& path);

// The whole content of a regular file of at most maxBytes; none otherwise.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes);

}  // namespace qel::video
