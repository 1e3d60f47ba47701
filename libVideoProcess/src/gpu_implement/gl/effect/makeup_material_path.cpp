#include "gpu_implement/gl/effect/makeup_material_path.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "foundation/engine_logger.h"

namespace qel::video {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A drive ("C:") or a network share ("//host", "\\host") is absolute even when
// appended to another path.
bool namesDriveOrShare(std::string_view name) {
    if (name.size() >= 2 && name[1] == ':') return true;
    return name.size() >= 2 && isSeparator(name[0]) && isSeparator(name[1]);
}

std::optional<std::filesystem::path> canonical(const std::string& path) {
    std::error_code error;
    std::filesystem::path result = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error) return std::nullopt;
    return result;
}

bool isUnder(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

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

bool MakeupMaterialRoot::assign(std::string_view configuredRoot, std::string_view materialFolder) {
    confine_.clear();
    joined_.clear();
    if (hasParentSegment(materialFolder) || (!configuredRoot.empty() && namesDriveOrShare(materialFolder))) {
        VE_LOGE("makeup material folder refused: %.*s", static_cast<int>(materialFolder.size()),
                materialFolder.data());
        return false;
    }
    confine_ = configuredRoot.empty() ? std::string(materialFolder) : std::string(configuredRoot);
    joined_.assign(configuredRoot).append(materialFolder);
    return true;
}

std::optional<std::string> MakeupMaterialRoot::materialFile(std::string_view base, int style,
                                                            std::string_view extension) const {
    if (joined_.empty()) return std::nullopt;
    char number[16];
    const auto [end, error] = std::to_chars(number, number + sizeof(number), style);
    if (error != std::errc()) return std::nullopt;
    std::string path = joined_;
    path.append(base).append(number, end).append(extension);
    const std::optional<std::filesystem::path> root = canonical(confine_);
    const std::optional<std::filesystem::path> file = canonical(path);
    if (!root || !file || !isUnder(*file, *root)) {
        VE_LOGE("makeup material outside its root refused: %s", path.c_str());
        return std::nullopt;
    }
    return path;
}

}  // namespace qel::video
