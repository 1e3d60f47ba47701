/*
 * Opens, probes and reads files by path, taking regular files and nothing else. The opener does
 * the checking and the other two functions build on it, with FilePtr closing the stream on every
 * way out of them.
 */
#include "util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qel::video {

FilePtr openRegularFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return nullptr;
    }
#if defined(_WIN32)
    FilePtr file(std::fopen(path, "rb"));
    if (!file) return nullptr;
    struct _stat64 info {};
    if (_fstat64(_fileno(file.get()), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        errno = EINVAL;
        return nullptr;
    }
    return file;
#else
    // O_CLOEXEC keeps the descriptor from leaking into programs started by exec.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // Regular files never block; reads go back to the ordinary mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FilePtr file(::fdopen(fd, "rb"));
    // fdopen takes over the descriptor only on success, so after a failure it must be closed here.
    if (!file) ::close(fd);
    return file;
#endif
}

bool canOpenRegularFile(const std::string& path) { return openRegularFile(path.c_str()) != nullptr; }

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes) {
    const FilePtr file = openRegularFile(path.c_str());
    if (!file) return std::nullopt;
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file.get())) > 0) {
        // Tested before the append, so text never outgrows the limit: with maxBytes 5000, chunks
        // of 4096 and 904 bytes fit, and one byte more gives none.
        if (text.size() + n > maxBytes) return std::nullopt;
        text.append(chunk, n);
    }
    // fread returns 0 at the end and on an error alike; without this test a partial read would
    // pass as the whole file.
    if (std::ferror(file.get()) != 0) return std::nullopt;
    return text;
}

}  // namespace qel::video
