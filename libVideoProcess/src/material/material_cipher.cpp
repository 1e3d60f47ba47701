/*
 * Turns a deployment's key template and initialisation vector text into the bytes that material
 * enciphering needs. deploymentCipherSettings checks the built-in values through parseCipherIv,
 * and makeMaterialKey then derives one key per material identifier from the template. Bad input
 * gives an empty optional, never a partial value.
 */
#include "material/material_cipher.h"

#include <algorithm>
#include <charconv>

#include "material/material_cipher_deployment.h"

namespace qel::video {
namespace {

// The formatted key text is bounded as a 128-byte buffer with its terminator.
constexpr size_t kKeyTextLimit = 127;

}  // namespace

std::optional<MaterialIv> parseCipherIv(std::string_view hex) {
    MaterialIv iv{};
    if (hex.size() != 2 * iv.size()) return std::nullopt;
    for (size_t i = 0; i < iv.size(); ++i) {
        const char* first = hex.data() + 2 * i;
        // from_chars stops at the first non-hex character, so the end must be checked too: "4g"
        // parses as 4 without an error but ends one character early.
        const auto [end, ec] = std::from_chars(first, first + 2, iv[i], 16);
        if (ec != std::errc() || end != first + 2) return std::nullopt;
    }
    return iv;
}

std::optional<MaterialCipherSettings> deploymentCipherSettings() {
    if (kDeploymentKeyTemplate.empty()) return std::nullopt;
    const std::optional<MaterialIv> iv = parseCipherIv(kDeploymentCipherIv);
    if (!iv) return std::nullopt;
    return MaterialCipherSettings{std::string(kDeploymentKeyTemplate), *iv};
}

std::optional<MaterialKey> makeMaterialKey(std::string_view keyTemplate, std::string_view identifier) {
    const size_t placeholder = keyTemplate.find("%s");
    if (identifier.empty() || placeholder == std::string_view::npos) return std::nullopt;
    const std::string_view prefix = keyTemplate.substr(0, placeholder);
    const std::string_view suffix = keyTemplate.substr(placeholder + 2);
    // The template is substituted, never used as a format.
    if (prefix.find('%') != std::string_view::npos || suffix.find('%') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string text;
    text.reserve(prefix.size() + identifier.size() + suffix.size());
    text.append(prefix).append(identifier).append(suffix);
    // An identifier stops at a zero byte, as a C text would.
    text.resize(std::min({text.size(), kKeyTextLimit, text.find('\0')}));
    MaterialKey key{};
    // A shorter text leaves the rest of the key zero: template "ab%scd" with identifier "X" gives
    // "abXcd" and then zero bytes.
    std::copy_n(text.begin(), std::min(text.size(), key.size()), key.begin());
    return key;
}

std::string padMaterialText(std::string_view text) {
    std::string padded(text);
    // For 20 characters, 20 % 16 is 4, so 12 zero bytes bring the length to 32.
    padded.append(kAesBlockSize - text.size() % kAesBlockSize, '\0');
    return padded;
}

}  // namespace qel::video
