#include "gpu_implement/gl/effect/filter_path.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "vistrel/internal/path_confinement.h"

namespace qel::video {
namespace {

bool isAbsoluteName(std::string_view name) {
    if (!name.empty() && isPathSeparator(name.front())) return true;
    // A drive letter, with or without a separator after it.
    return name.size() >= 2 && name[1] == ':';
}

}  // namespace

bool joinFilterPath(const std::string& root, const std::string& name, std::string& out) {
    if (isAbsoluteName(name) || hasParentSegment(name)) return false;
    std::string joined = root + name;
    // A root without a trailing separator is a prefix of the file's own name,
    // so the file has to stay in the root's parent folder.
    const bool rootIsFolder = root.empty() || isPathSeparator(root.back());
    const std::optional<std::filesystem::path> folder =
        resolvedPath(rootIsFolder ? std::filesystem::path(root) : std::filesystem::path(root).parent_path());
    const std::optional<std::filesystem::path> file = resolvedPath(joined);
    if (!folder || !file || !isStrictlyInsideFolder(*folder, *file)) return false;
    out = std::move(joined);
    return true;
}

}  // namespace qel::video
