/*
 * Encrypts and decrypts whole 16-byte blocks in place with AES-128 in CBC mode. aesInitContext
 * must run first: it expands the key into the round keys and stores the starting vector. The CBC
 * functions then chain blocks through context.iv around cipherBlock or invCipherBlock, which are
 * built from the small state transforms. Since context.iv moves on with every block, a message may
 * be split over several calls, but a new message or a change of direction needs a fresh
 * aesInitContext.
 */
#include "util/aes_cbc.h"

#include <array>
#include <cstring>

namespace qel::video {
namespace {

// One key is added before the first round and one in each round, so 11 keys of 16 bytes fill the
// 176 bytes of kAesRoundKeysSize.
constexpr int kRounds = 10;

// Used by subBytes and also by expandKey. Every byte value must occur exactly once, or
// makeInverseSBox would leave entries at zero and decryption would not undo encryption.
constexpr std::array<uint8_t, 256> kSBox = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Swaps index and value: kSBox[0] is 0x63, so inverse[0x63] becomes 0. Deriving the table at
// compile time keeps the two in step.
constexpr std::array<uint8_t, 256> makeInverseSBox() {
    std::array<uint8_t, 256> inverse{};
    for (int i = 0; i < 256; ++i) inverse[kSBox[i]] = static_cast<uint8_t>(i);
    return inverse;
}
constexpr std::array<uint8_t, 256> kInvSBox = makeInverseSBox();

// Each entry is xtime of the one before; 0x80 overflows the byte and so is followed by 0x1b.
// expandKey uses one entry per round key after the first.
constexpr uint8_t kRcon[kRounds] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t xtime(uint8_t b) { return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1b : 0x00)); }

// The state is the 16-byte block in input order: byte 4*c + r is row r of column c.
using Block = uint8_t[kAesBlockSize];

// XOR undoes itself, so the same function serves both directions.
void addRoundKey(Block state, const uint8_t* roundKey) {
    for (size_t i = 0; i < kAesBlockSize; ++i) state[i] ^= roundKey[i];
}

void subBytes(Block state) {
    for (size_t i = 0; i < kAesBlockSize; ++i) state[i] = kSBox[state[i]];
}

void invSubBytes(Block state) {
    for (size_t i = 0; i < kAesBlockSize; ++i) state[i] = kInvSBox[state[i]];
}

// Row r moves r columns to the left.
void shiftRows(Block state) {
    // A copy is needed because a row's bytes move in a cycle. In row 1, t[1] takes state[5] and
    // t[13] wraps round to state[1].
    uint8_t t[kAesBlockSize];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[4 * c + r] = state[4 * ((c + r) % 4) + r];
    std::memcpy(state, t, kAesBlockSize);
}

// Same index formula as shiftRows with source and target exchanged, so state[1] goes back to
// t[13]'s counterpart, t[5].
void invShiftRows(Block state) {
    uint8_t t[kAesBlockSize];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[4 * ((c + r) % 4) + r] = state[4 * c + r];
    std::memcpy(state, t, kAesBlockSize);
}

void mixColumns(Block state) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = state + 4 * c;
        const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // XORing with all cancels the byte itself, so col[0] becomes 2*a0 ^ 3*a1 ^ a2 ^ a3 with a
        // single doubling. For the column db 13 53 45, all is de, and col[0] = db ^ de ^ xtime(c8)
        // = 05 ^ 8b = 8e.
        const uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        col[0] = a0 ^ all ^ xtime(a0 ^ a1);
        col[1] = a1 ^ all ^ xtime(a1 ^ a2);
        col[2] = a2 ^ all ^ xtime(a2 ^ a3);
        col[3] = a3 ^ all ^ xtime(a3 ^ a0);
    }
}

// Multiplies each column by {0b}x^3 + {0d}x^2 + {09}x + {0e}, built from
// doublings: 9 = 8+1, 11 = 8+2+1, 13 = 8+4+1, 14 = 8+4+2.
void invMixColumns(Block state) {
    for (int c = 0; c < 4; ++c) {
        uint8_t* col = state + 4 * c;
        // The multiples of all four bytes are taken before the second loop starts to overwrite the
        // column.
        uint8_t a[4], x2[4], x4[4], x8[4];
        for (int r = 0; r < 4; ++r) {
            a[r] = col[r];
            x2[r] = xtime(a[r]);
            x4[r] = xtime(x2[r]);
            x8[r] = xtime(x4[r]);
        }
        for (int r = 0; r < 4; ++r) {
            const int r1 = (r + 1) % 4, r2 = (r + 2) % 4, r3 = (r + 3) % 4;
            // The factors are 14 for the byte itself, then 11, 13 and 9 for the three below it,
            // wrapping within the column.
            col[r] = static_cast<uint8_t>((x8[r] ^ x4[r] ^ x2[r]) ^ (x8[r1] ^ x2[r1] ^ a[r1]) ^
                                          (x8[r2] ^ x4[r2] ^ a[r2]) ^ (x8[r3] ^ a[r3]));
        }
    }
}

void cipherBlock(Block state, const uint8_t* roundKeys) {
    addRoundKey(state, roundKeys);
    for (int round = 1; round < kRounds; ++round) {
        subBytes(state);
        shiftRows(state);
        mixColumns(state);
        addRoundKey(state, roundKeys + round * kAesBlockSize);
    }
    // The last round leaves out mixColumns; invCipherBlock relies on this by starting with no
    // invMixColumns.
    subBytes(state);
    shiftRows(state);
    addRoundKey(state, roundKeys + kRounds * kAesBlockSize);
}

void invCipherBlock(Block state, const uint8_t* roundKeys) {
    addRoundKey(state, roundKeys + kRounds * kAesBlockSize);
    for (int round = kRounds - 1; round >= 1; --round) {
        invShiftRows(state);
        invSubBytes(state);
        // Encryption mixes the columns and then adds the key, so the key has to come off before
        // invMixColumns.
        addRoundKey(state, roundKeys + round * kAesBlockSize);
        invMixColumns(state);
    }
    invShiftRows(state);
    invSubBytes(state);
    addRoundKey(state, roundKeys);
}

// Builds 44 four-byte words. The first four are the key; each later one is the word four back
// XORed with the previous word, which is first transformed when i is a multiple of 4.
void expandKey(const uint8_t* key, uint8_t* roundKeys) {
    std::memcpy(roundKeys, key, kAesKeySize);
    for (size_t i = 4; i < kAesRoundKeysSize / 4; ++i) {
        uint8_t word[4];
        std::memcpy(word, roundKeys + 4 * (i - 1), 4);
        if (i % 4 == 0) {
            // word[0] is overwritten at once, but the rotation still needs its old value for
            // word[3].
            const uint8_t first = word[0];
            word[0] = static_cast<uint8_t>(kSBox[word[1]] ^ kRcon[i / 4 - 1]);
            word[1] = kSBox[word[2]];
            word[2] = kSBox[word[3]];
            word[3] = kSBox[first];
        }
        for (int b = 0; b < 4; ++b) roundKeys[4 * i + b] = roundKeys[4 * (i - 4) + b] ^ word[b];
    }
}

}  // namespace

void aesInitContext(AesContext& context, std::span<const uint8_t, kAesKeySize> key,
                    std::span<const uint8_t, kAesBlockSize> iv) {
    expandKey(key.data(), context.roundKeys);
    std::memcpy(context.iv, iv.data(), kAesBlockSize);
}

// Adds no padding, so the caller must fill up the last block. A length of zero succeeds and leaves
// the vector as it was.
bool aesCbcEncrypt(AesContext& context, uint8_t* buffer, size_t length) {
    if (length % kAesBlockSize != 0) return false;
    for (size_t offset = 0; offset < length; offset += kAesBlockSize) {
        uint8_t* block = buffer + offset;
        for (size_t i = 0; i < kAesBlockSize; ++i) block[i] ^= context.iv[i];
        cipherBlock(block, context.roundKeys);
        // The ciphertext just made is the vector for the next block, or for the first block of the
        // next call.
        std::memcpy(context.iv, block, kAesBlockSize);
    }
    return true;
}

bool aesCbcDecrypt(AesContext& context, uint8_t* buffer, size_t length) {
    if (length % kAesBlockSize != 0) return false;
    uint8_t saved[kAesBlockSize];
    for (size_t offset = 0; offset < length; offset += kAesBlockSize) {
        uint8_t* block = buffer + offset;
        // Decrypting in place destroys the ciphertext, which is still needed as the next block's
        // vector.
        std::memcpy(saved, block, kAesBlockSize);
        invCipherBlock(block, context.roundKeys);
        for (size_t i = 0; i < kAesBlockSize; ++i) block[i] ^= context.iv[i];
        std::memcpy(context.iv, saved, kAesBlockSize);
    }
    return true;
}

}  // namespace qel::video
