/*
 * Builds the paths of makeup material files and refuses those that resolve outside the permitted
 * folder. `assign` must succeed first: it fixes the confining folder and the joined prefix that
 * `materialFile` extends and checks on each request.
 */
#include "gpu_implement/gl/effect/makeup_material_path.h"

#include <charconv>
#include <filesystem>

#include "foundation/engine_logger.h"
#include "vistrel/internal/path_confinement.h"

namespace qel::video {
namespace {

// A drive ("C:") or a network share ("//host", "\\host") is absolute even when
// appended to another path.
bool namesDriveOrShare(std::string_view name) {
    // Tests the second character alone, so any name with a colon there counts as a drive.
    if (name.size() >= 2 && name[1] == ':') return true;
    return name.size() >= 2 && isPathSeparator(name[0]) && isPathSeparator(name[1]);
}

}  // namespace

bool MakeupMaterialRoot::assign(std::string_view configuredRoot, std::string_view materialFolder) {
    // Cleared before the checks, so a refused folder leaves the root empty and later requests
    // return none instead of using the previous folder.
    confine_.clear();
    joined_.clear();
    if (hasParentSegment(materialFolder) || (!configuredRoot.empty() && namesDriveOrShare(materialFolder))) {
        VE_LOGE("makeup material folder refused: %.*s", static_cast<int>(materialFolder.size()), materialFolder.data());
        return false;
    }
    confine_ = configuredRoot.empty() ? std::string(materialFolder) : std::string(configuredRoot);
    // No separator is added: "/data" and "/set1" give "/data/set1", but "set1" would give
    // "/dataset1".
    joined_.assign(configuredRoot).append(materialFolder);
    return true;
}

std::optional<std::string> MakeupMaterialRoot::materialFile(std::string_view base, int style,
                                                            std::string_view extension) const {
    if (joined_.empty()) return std::nullopt;
    // Sixteen characters hold any 32-bit int, sign included; `to_chars` adds no terminator, hence
    // the end pointer below.
    char number[16];
    const auto [end, error] = std::to_chars(number, number + sizeof(number), style);
    if (error != std::errc()) return std::nullopt;
    std::string path = joined_;
    path.append(base).append(number, end).append(extension);
    const std::optional<std::filesystem::path> root = resolvedPath(confine_);
    const std::optional<std::filesystem::path> file = resolvedPath(path);
    // Checked on resolved paths, since a link inside the folder may lead out of it. A path that
    // cannot be resolved is refused too.
    if (!root || !file || !isInsideFolder(*root, *file)) {
        VE_LOGE("makeup material outside its root refused: %s", path.c_str());
        return std::nullopt;
    }
    // Returns the path as joined, not its resolved form.
    return path;
}

}  // namespace qel::video
