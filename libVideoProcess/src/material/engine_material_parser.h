#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "material/material_cipher.h"
#include "material/material_config.h"
#include "vistrel/i_video_process_engine_observer.h"

namespace qel::video {

class IEngineBase;

// Keeps the material the engine is configured from and carries out the
// effect-node commands on its files: load, save, reset (cache and reload),
// remove, and the moves of configuration values into and out of the engine's
// settings store.
//
// Every file the parser touches lies inside the material directory: node
// directories are relative names without ".." segments, and the canonical
// path of each file is checked before it is read, written or moved.
class EngineMaterialParser {
public:
    // Renames a file over another; a seam so that tests can interrupt a save.
    using RenameFile = std::function<bool(const std::string& from, const std::string& to)>;

    EngineMaterialParser();
    virtual ~EngineMaterialParser();
    EngineMaterialParser(const EngineMaterialParser&) = delete;
    EngineMaterialParser& operator=(const EngineMaterialParser&) = delete;

    // The public operations take the parser's mutex.
    int loadEffectNodeAtPath(const std::string& materialPath, int nodeFlags, const std::string& templateName);
    int saveEffectNodeConfigAtPath(const std::string& materialPath, int nodeFlags);
    int cacheEffectNodeConfigAtPath(const std::string& materialPath, int nodeFlags);
    int removeEffectNodeAtPath(const std::string& materialPath, int nodeFlags);

    // Configuration -> settings store. These read the parser's fields without
    // its mutex: the facade's mutex orders them with the operations above.
    int applyToEngine(IEngineBase* engine, int nodeFlags);
    int applyEngineParam(IEngineBase* engine);
    int applyBeautyConfig(IEngineBase* engine);
    int applyMakeupConfig(IEngineBase* engine);
    int applyFilterConfig(IEngineBase* engine);
    // Settings store -> configuration, before a save.
    int syncFromEngine(IEngineBase* engine);

    // The node text padded and enciphered with the material's key; -1 when no
    // key can be formed (no cipher settings, or no identifier).
    int encryptConfigText(const std::string& plainText, std::string& cipherBytes) const;

    // Replaces the build's deployment settings (none: enciphered materials are refused).
    void setCipherSettings(std::optional<MaterialCipherSettings> settings);
    void setRenameFile(RenameFile rename);

    IVideoProcessEngineObserver* observer = nullptr;

    const MaterialRootConfig& rootConfig() const { return rootConfig_; }
    const BeautyNodeConfig& beautyConfig() const { return beautyConfig_; }
    const MakeupNodeConfig& makeupConfig() const { return makeupConfig_; }
    const FilterNodeConfig& filterConfig() const { return filterConfig_; }
    const std::string& materialPath() const { return materialPath_; }
    int versionNumber() const { return versionNumber_; }
    bool encrypted() const { return encrypted_; }

private:
    int updateEffectNodeConfig(const std::string& nodeDirectory, const std::string& nodeName,
                               const std::string& templateName, bool encrypted);
    // The files read lie in or below `base`, the material directory.
    int loadConfigAtPath(const std::string& base, const std::string& directory, std::string& text,
                         bool encrypted) const;
    int readConfigFile(const std::string& base, const std::string& filePath, std::string& text, bool encrypted) const;
    std::string configPathForNode(const std::string& nodeName) const;
    int internalSaveEffectNodeConfig(const std::string& nodeDirectory, const std::string& nodeName, bool encrypted);
    int writeFileReplacing(const std::string& filePath, const std::string& bytes) const;
    bool replaceFile(const std::string& base, const std::string& from, const std::string& to) const;
    std::optional<MaterialKey> materialKey() const;
    // Visits the selected nodes in flag order with their full directories under
    // `base`: `missing` for a node without one, a refusal for one that leaves
    // `base`. Every node is tried; the first failure is the result.
    template <typename Missing, typename Visit>
    int forEachNodeDirectory(const std::string& base, int nodeFlags, Missing missing, Visit visit) const;

    // The full, normalised directory of a node under `base`, or none (with a
    // log line) when the name would leave it.
    static std::optional<std::string> nodeDirectoryUnder(const std::string& base, const std::string& nodeDirectory);
    // True, with a log line, when a command's material path holds "..".
    static bool refuseParentSegments(const char* operation, const std::string& materialPath);

    mutable std::mutex mutex_;
    MaterialRootConfig rootConfig_;
    BeautyNodeConfig beautyConfig_;
    MakeupNodeConfig makeupConfig_;
    FilterNodeConfig filterConfig_;
    std::string materialPath_;
    int versionNumber_ = kDefaultMaterialVersion;
    bool encrypted_ = false;
    std::optional<MaterialCipherSettings> cipher_;
    RenameFile rename_;
};

// Appends "/" to a non-empty path that ends in neither "/" nor "\".
std::string normaliseDirectoryPath(const std::string& path);

// A relative name that stays below its base: not absolute (no leading
// separator or drive letter) and without ".." segments.
bool isConfinedRelativePath(const std::string& path);
// No ".." segment, whether the path is absolute or not.
bool hasNoParentSegment(const std::string& path);

// "2.0.0" -> 200; none when no number can be read or it does not fit an int.
std::optional<int> materialVersionNumber(const std::string& version);

}  // namespace qel::video
