/*
 * Loads, holds and saves the configuration of one material at a time: a root config plus beauty,
 * makeup and filter nodes. loadEffectNodeAtPath reads the root first, then each requested node in
 * the directory the root selects. saveEffectNodeConfigAtPath writes the state in memory to
 * saved.json files, which later loads prefer over config.json. cacheEffectNodeConfigAtPath moves
 * those files aside, and removeEffectNodeAtPath resets nodes in memory. Public operations hold the
 * mutex for their whole duration, while the private helpers rely on the caller's lock. Paths are
 * checked against the material directory before files are opened or replaced.
 */
#include "material/engine_material_parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "vistrel/internal/path_confinement.h"
#include "util/regular_file.h"

namespace qel::video {
namespace fs = std::filesystem;

namespace {

constexpr const char* kRootConfigFile = "config.json";
constexpr const char* kSavedFile = "saved.json";
constexpr const char* kCachedFile = "saved.cache";
// Permissions of a saved file that did not exist before: readable by all, as
// configuration files are.
constexpr mode_t kNewFileMode = 0644;

// The path with its trailing separators removed, canonical as far as it exists.
std::optional<fs::path> resolvedDirectoryPath(const std::string& path) {
    // Trimming stops at one character, so the root directory stays a separator and does not become
    // an empty path.
    std::string trimmed = path;
    while (trimmed.size() > 1 && isPathSeparator(trimmed.back())) trimmed.pop_back();
    return resolvedPath(trimmed);
}

// Whether `path` resolves to `base` or below it, symbolic links followed.
bool insideDirectory(const std::string& base, const std::string& path) {
    const std::optional<fs::path> root = resolvedDirectoryPath(base);
    const std::optional<fs::path> target = resolvedDirectoryPath(path);
    return root && target && isInsideFolder(*root, *target);
}

// An existing regular file with at least one byte.
bool usableFile(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return !ec && size > 0;
}

template <typename Node>
int readNode(const std::string& text, Node& node) {
    ReflectorContext context;
    // Parsed into a separate object, so a failed parse leaves the node in memory as it was.
    Node read = fromJsonText<Node>(text.data(), text.size(), &context);
    if (context.failed()) return kVeFailed;
    node = std::move(read);
    return kVeOk;
}

}  // namespace

std::string normaliseDirectoryPath(const std::string& path) {
    // An empty path stays empty; a separator added to it would turn it into the file system root.
    if (path.empty() || isPathSeparator(path.back())) return path;
    return path + "/";
}

bool hasNoParentSegment(const std::string& path) { return !hasParentSegment(path); }

// Judges the text alone: a leading separator, a drive prefix such as "C:" or a ".." segment is
// refused, while an empty path passes. Links are not followed here, so nodeDirectoryUnder adds a
// check on the resolved path.
bool isConfinedRelativePath(const std::string& path) {
    if (!path.empty() && isPathSeparator(path.front())) return false;
    const bool driveLetter = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    return !driveLetter && hasNoParentSegment(path);
}

// Dots are dropped and the rest is read as one integer, so "1.2.3" gives 123. Parsing stops at the
// first character that is not a digit, which makes "1.2.3-beta" 123 as well; text without leading
// digits or a number too large for int gives no value.
std::optional<int> materialVersionNumber(const std::string& version) {
    std::string digits;
    std::remove_copy(version.begin(), version.end(), std::back_inserter(digits), '.');
    const char* first = digits.data();
    const char* last = first + digits.size();
    while (first != last && std::isspace(static_cast<unsigned char>(*first))) ++first;
    // from_chars takes a minus sign but not a plus sign.
    if (first != last && *first == '+' && (last - first < 2 || first[1] != '-')) ++first;
    int number = 0;
    const auto [end, ec] = std::from_chars(first, last, number);
    if (ec != std::errc() || end == first) return std::nullopt;
    return number;
}

EngineMaterialParser::EngineMaterialParser()
    : cipher_(deploymentCipherSettings()), rename_([](const std::string& from, const std::string& to) {
          return std::rename(from.c_str(), to.c_str()) == 0;
      }) {}

EngineMaterialParser::~EngineMaterialParser() = default;

void EngineMaterialParser::setCipherSettings(std::optional<MaterialCipherSettings> settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    cipher_ = std::move(settings);
}

void EngineMaterialParser::setRenameFile(RenameFile rename) {
    std::lock_guard<std::mutex> lock(mutex_);
    rename_ = std::move(rename);
}

// Resolves in two steps: the node's field in the root config names an option, and that option's
// entry holds the directory. An unknown node or an option without an entry gives an empty string.
std::string EngineMaterialParser::configPathForNode(const std::string& nodeName) const {
    const std::string* selected = nullptr;
    if (nodeName == keys::material_node::kBeauty) selected = &rootConfig_.beautyConfig;
    if (nodeName == keys::material_node::kMakeup) selected = &rootConfig_.makeupConfig;
    if (nodeName == keys::material_node::kFilter) selected = &rootConfig_.filterConfig;
    if (selected == nullptr) return {};
    const auto it = rootConfig_.userInterfaceOption.find(*selected);
    return it != rootConfig_.userInterfaceOption.end() ? it->second : std::string();
}

// Combines two checks: the node's own text must be relative without "..", and the joined path must
// still resolve inside base after links are followed. base is joined as it stands, so callers pass
// it with its trailing separator.
std::optional<std::string> EngineMaterialParser::nodeDirectoryUnder(const std::string& base,
                                                                    const std::string& nodeDirectory) {
    const std::string full = normaliseDirectoryPath(base + nodeDirectory);
    if (!isConfinedRelativePath(nodeDirectory) || !insideDirectory(base, full)) {
        VE_LOGE("material node directory refused, it leaves the material directory: %s", nodeDirectory.c_str());
        return std::nullopt;
    }
    return full;
}

bool EngineMaterialParser::refuseParentSegments(const char* operation, const std::string& materialPath) {
    if (hasNoParentSegment(materialPath)) return false;
    VE_LOGE("%s, material path refused, it holds a \"..\" segment: %s", operation, materialPath.c_str());
    return true;
}

// ---- loading ----

int EngineMaterialParser::loadEffectNodeAtPath(const std::string& materialPath, int nodeFlags,
                                               const std::string& templateName) {
    // The mutex is not recursive, so public operations must not call one another while holding it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuseParentSegments("loadEffectNodeAtPath", materialPath)) return kVeBadArgument;
    const std::string path = normaliseDirectoryPath(materialPath);
    // A material already loaded keeps its root config in memory, including templates chosen
    // earlier; only the nodes are read again. Changes made to the root file on disk are therefore
    // not seen until another material has been loaded in between.
    if (path != materialPath_) {
        std::string text;
        // The root is read as plain text, since the cipher flag and the identifier for the key are
        // inside it. path serves as the base because materialPath_ still names the previous
        // material.
        if (loadConfigAtPath(path, path, text, false) != 0) {
            VE_LOGE("loadEffectNodeAtPath, load root config failed");
            return kVeFailed;
        }
        ReflectorContext context;
        MaterialRootConfig root = fromJsonText<MaterialRootConfig>(text.data(), text.size(), &context);
        if (context.failed()) {
            VE_LOGE("loadEffectNodeAtPath, root config struct deserialize failed");
            return kVeFailed;
        }
        if (root.engineOption.identifier.empty() || root.engineOption.version.empty()) {
            VE_LOGE("loadEffectNodeAtPath, reject unknown root config, missing identifier and version info");
            return kVeFailed;
        }
        const std::optional<int> version = materialVersionNumber(root.engineOption.version);
        if (!version) return kVeFailed;
        // Assigned only after every check has passed, so a refused root leaves the previous
        // material in place.
        encrypted_ = root.engineOption.encrypted;
        rootConfig_ = std::move(root);
        materialPath_ = path;
        versionNumber_ = *version;
    }

    for (const int flag : kNodeFlags) {
        if ((nodeFlags & flag) == 0) continue;
        const std::string& nodeName = kNodeConfigNames.at(flag);
        std::string directory;
        // The template takes over the node only where it names a directory.
        std::string usedTemplate;
        const auto selected = rootConfig_.userInterfaceOption.find(templateName);
        if (!templateName.empty() && selected != rootConfig_.userInterfaceOption.end() && !selected->second.empty()) {
            directory = selected->second;
            usedTemplate = templateName;
        } else {
            directory = configPathForNode(nodeName);
        }
        if (directory.empty()) {
            VE_LOGE("loadEffectNodeAtPath, cannot find node<%s> path", nodeName.c_str());
            return kVeWrongMaterial;
        }
        const std::optional<std::string> full = nodeDirectoryUnder(materialPath_, directory);
        if (!full) return kVeBadArgument;
        // The first failing node ends the call. Nodes loaded before it and the new root stay in
        // memory.
        const int r = updateEffectNodeConfig(*full, nodeName, usedTemplate, encrypted_);
        if (r != 0) {
            VE_LOGE("loadEffectNodeAtPath, load node:<%s> config failed", nodeName.c_str());
            return r;
        }
    }
    return kVeOk;
}

// Reads the node's text, parses it into the matching member and then records the template. An
// unknown name matches no branch and returns success with nothing changed.
int EngineMaterialParser::updateEffectNodeConfig(const std::string& nodeDirectory, const std::string& nodeName,
                                                 const std::string& templateName, bool encrypted) {
    std::string text;
    if (loadConfigAtPath(materialPath_, nodeDirectory, text, encrypted) != 0) {
        VE_LOGE("updateEffectNodeConfig, load node config failed");
        return kVeFailed;
    }
    std::string* nodeField = nullptr;
    int r = 0;
    if (nodeName == keys::material_node::kBeauty) {
        r = readNode(text, beautyConfig_);
        nodeField = &rootConfig_.beautyConfig;
    } else if (nodeName == keys::material_node::kMakeup) {
        r = readNode(text, makeupConfig_);
        nodeField = &rootConfig_.makeupConfig;
    } else if (nodeName == keys::material_node::kFilter) {
        r = readNode(text, filterConfig_);
        nodeField = &rootConfig_.filterConfig;
    }
    if (r != 0) return r;
    // Later saves, resets and the engine's roots then resolve the node through the template.
    if (nodeField != nullptr && !templateName.empty()) *nodeField = templateName;
    return kVeOk;
}

// Tries saved.json first and falls back to config.json when the saved file is missing, empty or
// cannot be read. A saved file that reads well but holds invalid JSON does not fall back: parsing
// happens later, in the callers.
int EngineMaterialParser::loadConfigAtPath(const std::string& base, const std::string& directory, std::string& text,
                                           bool encrypted) const {
    text.clear();
    const std::string saved = directory + kSavedFile;
    const std::string config = directory + kRootConfigFile;
    if (usableFile(saved)) {
        if (readConfigFile(base, saved, text, encrypted) == 0 && !text.empty()) return kVeOk;
    } else if (!usableFile(config)) {
        VE_LOGE("loadConfigAtPath, no valid config file at path: %s", directory.c_str());
        return kVeFailed;
    }
    const int r = readConfigFile(base, config, text, encrypted);
    if (r != 0 || text.empty()) {
        VE_LOGE("loadConfigAtPath, both saved.json and config.json load failed at path: %s", directory.c_str());
    }
    return r;
}

// Fills text only at the very end, so a result other than kVeOk leaves it empty. The order is
// confinement, opening, key, size, reading and deciphering.
int EngineMaterialParser::readConfigFile(const std::string& base, const std::string& filePath, std::string& text,
                                         bool encrypted) const {
    text.clear();
    if (!insideDirectory(base, filePath)) {
        VE_LOGE("loadConfigAtPath, config file refused, it resolves outside the material directory: %s",
                filePath.c_str());
        return kVeBadArgument;
    }
    const FilePtr file = openRegularFile(filePath.c_str());
    if (!file) {
        VE_LOGE("loadConfigAtPath, open config file failed: %s", filePath.c_str());
        return kVeFailed;
    }
    std::optional<MaterialKey> key;
    if (encrypted) {
        if (rootConfig_.engineOption.identifier.empty()) {
            VE_LOGE("loadConfigAtPath, decrypt config file failed: %s, cannot generate encryption key",
                    filePath.c_str());
            return kVeBadArgument;
        }
        key = materialKey();
        if (!key) {
            VE_LOGE("loadConfigAtPath, decrypt config file failed: %s, this deployment has no usable cipher settings",
                    filePath.c_str());
            return kVeBadArgument;
        }
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return kVeFailed;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return kVeFailed;
    // CBC works on whole 16-byte blocks: 48 bytes pass, 50 leave a remainder of 2 and are refused
    // before decryption.
    if (encrypted && size % static_cast<long>(kAesBlockSize) != 0) {
        VE_LOGE("loadConfigAtPath, decrypt config file failed: %s, damaged: %ld bytes is not a whole number of blocks",
                filePath.c_str(), size);
        return kVeFailed;
    }
    std::string bytes;
    // The size comes from the file, so a failed allocation is turned into a result code and does
    // not leave as an exception.
    try {
        bytes.assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        VE_LOGE("loadConfigAtPath, read config file failed: %s, %s", filePath.c_str(), "out of memory");
        return kVeFailed;
    }
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
    // An empty file counts as a short read.
    if (size == 0 || read != bytes.size()) {
        const std::string reason =
            std::string("code: ") + (std::feof(file.get()) ? "EOF" : std::to_string(std::ferror(file.get())));
        VE_LOGE("loadConfigAtPath, read config file failed: %s, %s", filePath.c_str(), reason.c_str());
        return kVeFailed;
    }
    if (encrypted) {
        AesContext context;
        // cipher_ holds a value here, because materialKey returns a key only when it does.
        aesInitContext(context, *key, cipher_->iv);
        aesCbcDecrypt(context, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        // The zero padding stays: the JSON reader ends at the first zero byte.
        text = std::move(bytes);
    } else {
        // Taking the C string cuts plain text at its first zero byte, the same end the JSON reader
        // finds in deciphered text.
        text.assign(bytes.c_str());
    }
    return kVeOk;
}

// ---- ciphering ----

std::optional<MaterialKey> EngineMaterialParser::materialKey() const {
    if (!cipher_) return std::nullopt;
    return makeMaterialKey(cipher_->keyTemplate, rootConfig_.engineOption.identifier);
}

int EngineMaterialParser::encryptConfigText(const std::string& plainText, std::string& cipherBytes) const {
    const std::optional<MaterialKey> key = materialKey();
    if (!key) return kVeFailed;
    // Padding brings the text to whole blocks, as CBC requires; encryption then runs in place, and
    // cipherBytes is set only on success.
    std::string padded = padMaterialText(plainText);
    AesContext context;
    aesInitContext(context, *key, cipher_->iv);
    aesCbcEncrypt(context, reinterpret_cast<uint8_t*>(padded.data()), padded.size());
    cipherBytes = std::move(padded);
    return kVeOk;
}

// ---- saving, caching, removing ----

template <typename Missing, typename Visit>
int EngineMaterialParser::forEachNodeDirectory(const std::string& base, int nodeFlags, Missing missing,
                                               Visit visit) const {
    // A node without a directory goes to missing and does not change the result, so saving or
    // caching a material that lacks a node can still succeed.
    int result = kVeOk;
    for (const int flag : kNodeFlags) {
        if ((nodeFlags & flag) == 0) continue;
        const std::string& nodeName = kNodeConfigNames.at(flag);
        const std::string directory = configPathForNode(nodeName);
        if (directory.empty()) {
            missing(nodeName);
            continue;
        }
        const std::optional<std::string> full = nodeDirectoryUnder(base, directory);
        // A directory that leaves the material is not visited and counts as kVeBadArgument.
        const int r = full ? visit(nodeName, *full) : kVeBadArgument;
        // Every node is tried; the first failure is the result.
        if (r != kVeOk && result == kVeOk) result = r;
    }
    return result;
}

// Works only for the loaded material. The root goes first, so if a node then fails, the new root
// file is already in place and the remaining nodes are still tried.
int EngineMaterialParser::saveEffectNodeConfigAtPath(const std::string& materialPath, int nodeFlags) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuseParentSegments("saveEffectNodeConfigAtPath", materialPath)) return kVeBadArgument;
    const std::string path = normaliseDirectoryPath(materialPath);
    // Without a loaded material there is no directory to save into.
    if (path != materialPath_ || materialPath_.empty()) return kVeWrongMaterial;
    // Written without enciphering even for an enciphered material, because loading reads the root
    // as plain text. It carries templates chosen during loading, so the next load from disk finds
    // the same node directories.
    const std::string rootText = toJsonText(rootConfig_);
    if (rootText.empty()) {
        VE_LOGE("saveEffectNodeConfigAtPath, root config content invalid");
        return kVeFailed;
    }
    const std::string rootFile = path + kSavedFile;
    if (writeFileReplacing(rootFile, rootText) != 0) {
        VE_LOGE("saveEffectNodeConfigAtPath, write file operation failed: %s", rootFile.c_str());
        return kVeFailed;
    }
    return forEachNodeDirectory(
        path, nodeFlags,
        [](const std::string& nodeName) {
            VE_LOGI("saveMaterialAtPath, node name<%s> has no config path", nodeName.c_str());
        },
        [&](const std::string& nodeName, const std::string& directory) {
            return internalSaveEffectNodeConfig(directory, nodeName, encrypted_);
        });
}

int EngineMaterialParser::internalSaveEffectNodeConfig(const std::string& nodeDirectory, const std::string& nodeName,
                                                       bool encrypted) {
    const std::string file = nodeDirectory + kSavedFile;
    std::string text;
    if (nodeName == keys::material_node::kBeauty) text = toJsonText(beautyConfig_);
    if (nodeName == keys::material_node::kMakeup) text = toJsonText(makeupConfig_);
    if (nodeName == keys::material_node::kFilter) text = toJsonText(filterConfig_);
    // An unknown node name leaves the text empty and ends here, before the file is touched.
    if (text.empty()) {
        VE_LOGE("internalSaveEffectNodeConfig, write file operation failed: %s", file.c_str());
        return kVeFailed;
    }
    if (encrypted) {
        std::string cipherBytes;
        // A plain text must never land where enciphered bytes are expected.
        if (encryptConfigText(text, cipherBytes) != 0) {
            VE_LOGE("internalSaveEffectNodeConfig, encrypt file operation failed: %s", file.c_str());
            return kVeFailed;
        }
        text = std::move(cipherBytes);
    }
    if (writeFileReplacing(file, text) != 0) {
        VE_LOGE("internalSaveEffectNodeConfig, write file operation failed: %s", file.c_str());
        return kVeFailed;
    }
    return kVeOk;
}

// Writes a temporary file beside the target and renames it over the target, so
// that an interrupted save leaves either the old file or the new one.
int EngineMaterialParser::writeFileReplacing(const std::string& filePath, const std::string& bytes) const {
    if (!insideDirectory(materialPath_, filePath)) {
        VE_LOGE("material file refused, it resolves outside the material directory: %s", filePath.c_str());
        return kVeBadArgument;
    }
    // mkstemp replaces the six X characters in place. Using the target's directory keeps both
    // names on one file system, which the rename needs to swap them in one step.
    std::string temporary = filePath + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return kVeFailed;
    // mkstemp makes the file private; the saved file keeps the target's permissions.
    struct stat target {};
    ::fchmod(fd, ::stat(filePath.c_str(), &target) == 0 ? (target.st_mode & 07777) : kNewFileMode);
    // write may take fewer bytes than asked for, so the loop continues from what was accepted. An
    // error leaves written short, which counts as incomplete below.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    // The bytes are flushed before the rename, so that after a crash the target name does not
    // appear ahead of its contents.
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // The rename is reached only with a complete, closed file; on a failure at any stage the
    // temporary is deleted and the target keeps its old content.
    if (!complete || !closed || !rename_(temporary, filePath)) {
        ::unlink(temporary.c_str());
        return kVeFailed;
    }
    return kVeOk;
}

bool EngineMaterialParser::replaceFile(const std::string& base, const std::string& from, const std::string& to) const {
    std::error_code ec;
    // Nothing to move counts as success, so a material that was never saved can be cached.
    if (!fs::exists(from, ec)) return true;
    if (!insideDirectory(base, from) || !insideDirectory(base, to)) {
        VE_LOGE("material file refused, it resolves outside the material directory: %s", from.c_str());
        return false;
    }
    // The rename replaces an existing target in one step.
    return rename_(from, to);
}

// Renames saved.json to saved.cache for the root and each requested node. Loading from disk then
// finds no saved.json and reads config.json, while the edits stay in the cache file until the next
// caching replaces it.
int EngineMaterialParser::cacheEffectNodeConfigAtPath(const std::string& materialPath, int nodeFlags) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuseParentSegments("cacheEffectNodeConfigAtPath", materialPath)) return kVeBadArgument;
    const std::string path = normaliseDirectoryPath(materialPath);
    const std::string rootSaved = path + kSavedFile;
    if (!replaceFile(path, rootSaved, path + kCachedFile)) {
        VE_LOGE("cacheEffectNodeConfigAtPath, cache config file operation failed: %s", rootSaved.c_str());
        return kVeFailed;
    }
    return forEachNodeDirectory(
        path, nodeFlags,
        [](const std::string& nodeName) {
            VE_LOGE("cacheEffectNodeConfigAtPath, cannot find config path for node:<%s>", nodeName.c_str());
        },
        [&](const std::string&, const std::string& directory) {
            const std::string saved = directory + kSavedFile;
            if (replaceFile(path, saved, directory + kCachedFile)) return kVeOk;
            VE_LOGE("cacheEffectNodeConfigAtPath, cache config file operation failed: %s", saved.c_str());
            return kVeFailed;
        });
}

// Resets nodes to their defaults in memory only. No file is deleted and the root config keeps its
// choices, so loading the same path again reads the nodes back.
int EngineMaterialParser::removeEffectNodeAtPath(const std::string& materialPath, int nodeFlags) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuseParentSegments("removeEffectNodeAtPath", materialPath)) return kVeBadArgument;
    if (normaliseDirectoryPath(materialPath) != materialPath_) return kVeWrongMaterial;
    if (nodeFlags & kNodeBeauty) beautyConfig_ = BeautyNodeConfig{};
    if (nodeFlags & kNodeMakeup) makeupConfig_ = MakeupNodeConfig{};
    if (nodeFlags & kNodeFilter) filterConfig_ = FilterNodeConfig{};
    return kVeOk;
}

}  // namespace qel::video
