#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel::video {

// Where a makeup material may come from. The configured root (engine
// "makeup_root") is trusted; the material folder appended to it ("resPath")
// comes from parameters or material files and must stay inside it. Without a
// configured root the material folder alone is the root.
class MakeupMaterialRoot {
public:
    // Fails, with a log line, for a folder with a ".." segment, or one that
    // names a drive or network share while a root is configured.
    bool assign(std::string_view configuredRoot, std::string_view materialFolder);

    bool empty() const { return joined_.empty(); }
    // The two joined without a separator, as component bases start with one.
    const std::string& joined() const { return joined_; }

    // joined() + base + style + extension, when its canonical form lies under
    // the root's canonical form (symbolic links resolved); else none, logged.
    std::optional<std::string> materialFile(std::string_view base, int style, std::string_view extension) const;

private:
    std::string confine_;  // the folder everything must stay under
    std::string joined_;
};

// True when a name has a ".." segment ('/' and '\\' both separate).
bool hasParentSegment(std::string_view name);

}  // namespace qel::video
