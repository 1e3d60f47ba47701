#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qel::video {

inline constexpr size_t kAesBlockSize = 16;
inline constexpr size_t kAesKeySize = 16;
inline constexpr size_t kAesRoundKeysSize = 176;

// AES-128 in CBC mode: the 11 expanded round keys and the chaining vector.
struct AesContext {
    uint8_t roundKeys[kAesRoundKeysSize];
    uint8_t iv[kAesBlockSize];
};
static_assert(sizeof(AesContext) == kAesRoundKeysSize + kAesBlockSize);
static_assert(offsetof(AesContext, iv) == kAesRoundKeysSize);

void aesInitContext(AesContext& context, std::span<const uint8_t, kAesKeySize> key,
                    std::span<const uint8_t, kAesBlockSize> iv);

// Both work in place on whole blocks. A length that is not a multiple of the
// block size is refused (false) and the buffer is left untouched.
bool aesCbcEncrypt(AesContext& context, uint8_t* buffer, size_t length);
bool aesCbcDecrypt(AesContext& context, uint8_t* buffer, size_t length);

}  // namespace qel::video
