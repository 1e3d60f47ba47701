#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/aes_cbc.h"

namespace qel::video {

using MaterialKey = std::array<uint8_t, kAesKeySize>;
using MaterialIv = std::array<uint8_t, kAesBlockSize>;

// What a deployment supplies to read and write enciphered materials: the key
// template (one "%s", where the material's identifier goes) and the fixed
// initialisation vector. Materials move between deployments only with both.
struct MaterialCipherSettings {
    std::string keyTemplate;
    MaterialIv iv{};
};

// The values configured at build time, or none when the build has none (then
// enciphered materials are refused and plain ones still work).
std::optional<MaterialCipherSettings> deploymentCipherSettings();

// Parses 32 hexadecimal digits; none for anything else.
std::optional<MaterialIv> parseCipherIv(std::string_view hex);

// The first 16 bytes of the template with the identifier in place of its "%s"
// (at most 127 characters, zero-filled). None when the template is not exactly
// one "%s" among characters other than '%', or the identifier is empty.
std::optional<MaterialKey> makeMaterialKey(std::string_view keyTemplate, std::string_view identifier);

// Appends the zero padding that makes the length a multiple of the block size:
// 1 to 16 bytes, a whole block when the text already ends on a block boundary.
std::string padMaterialText(std::string_view text);

}  // namespace qel::video
