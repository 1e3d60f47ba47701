/*
 * Decides whether a path lies within a folder by comparing whole path elements, so "/a/bc" is not
 * inside "/a/b". The containment checks compare the paths as given and never touch the file
 * system, so both sides need to go through resolvedPath first. The parent-segment test works on a
 * raw name instead and splits at both kinds of slash.
 */
#include "vistrel/internal/path_confinement.h"

#include <system_error>

namespace qel::video {
namespace fs = std::filesystem;

namespace {

// The first element of `path` past the elements of `folder`, or none when
// `path` does not start with them.
std::optional<fs::path::iterator> pastFolder(const fs::path& folder, const fs::path& path) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // "/a/" iterates as "/", "a" and an empty element, which would not match the "b" of
        // "/a/b".
        if (f->empty()) break;  // a trailing separator
        if (p == path.end() || *f != *p) return std::nullopt;
    }
    return p;
}

}  // namespace

bool isPathSeparator(char c) { return c == '/' || c == '\\'; }

bool hasParentSegment(std::string_view name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isPathSeparator(name[end])) ++end;
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

std::optional<fs::path> resolvedPath(const fs::path& path) {
    std::error_code error;
    fs::path full = fs::absolute(path.empty() ? fs::path(".") : path, error);
    if (error) return std::nullopt;
    // Resolves links in the part that exists and keeps the rest, so a file not yet created still
    // gets a path.
    full = fs::weakly_canonical(full, error);
    if (error) return std::nullopt;
    return full.lexically_normal();
}

bool isInsideFolder(const fs::path& folder, const fs::path& path) { return pastFolder(folder, path).has_value(); }

bool isStrictlyInsideFolder(const fs::path& folder, const fs::path& path) {
    const std::optional<fs::path::iterator> rest = pastFolder(folder, path);
    // With folder "/a", both "/a" and "/a/" are inside but not strictly: nothing, or just an empty
    // element, is left.
    return rest && *rest != path.end() && !(*rest)->empty();
}

}  // namespace qel::video
