#include "gpu_implement/gl/effect/filter_path.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace qel::video {
namespace {

namespace fs = std::filesystem;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAbsoluteName(std::string_view name) {
    if (!name.empty() && isSeparator(name.front())) return true;
    // A drive letter, with or without a separator after it.
    return name.size() >= 2 && name[1] == ':';
}

bool hasParentSegment(std::string_view name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// The canonical form of a path whose tail may not exist yet; empty on failure.
fs::path canonicalOf(const fs::path& path) {
    std::error_code error;
    fs::path full = fs::absolute(path.empty() ? fs::path(".") : path, error);
    if (error) return {};
    full = fs::weakly_canonical(full, error);
    if (error) return {};
    return full.lexically_normal();
}

bool isStrictlyInside(const fs::path& folder, const fs::path& path) {
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        // A trailing separator leaves an empty last element in the folder.
        if (f->empty()) break;
        if (p == path.end() || *f != *p) return false;
    }
    return p != path.end() && !p->empty();
}

}  // namespace

bool joinFilterPath(const std::string& root, const std::string& name, std::string& out) {
    if (isAbsoluteName(name) || hasParentSegment(name)) return false;
    std::string joined = root + name;
    // A root without a trailing separator is a prefix of the file's own name,
    // so the file has to stay in the root's parent folder.
    const bool rootIsFolder = root.empty() || isSeparator(root.back());
    const fs::path folder = canonicalOf(rootIsFolder ? fs::path(root) : fs::path(root).parent_path());
    const fs::path file = canonicalOf(joined);
    if (folder.empty() || file.empty() || !isStrictlyInside(folder, file)) return false;
    out = std::move(joined);
    return true;
}

}  // namespace qel::video
