#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Helpers for keeping a path that outside input chose under a trusted folder.
// Each caller keeps its own rule for which names it refuses outright.
namespace qel::video {

// '/' and '\\' both separate, whatever the platform.
bool isPathSeparator(char c);

// True when a name has a ".." segment.
bool hasParentSegment(std::string_view name);

// The absolute canonical form of a path whose tail may not exist yet, symbolic
// links resolved as far as it exists; an empty path is the current folder.
// None when the file system cannot tell.
std::optional<std::filesystem::path> resolvedPath(const std::filesystem::path& path);

// Whether `path` is `folder` or lies below it, element by element. A trailing
// separator of the folder (an empty last element) is ignored.
bool isInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

// The same, but the folder itself does not count: `path` has to name something in it.
bool isStrictlyInsideFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace qel::video
