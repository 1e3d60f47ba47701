/*
 * Compares AES-128-CBC encryption and decryption with standard vectors, with OpenSSL and with each
 * other, then checks the helpers that pad material text, fill a key template and parse a vector
 * from hex. Hex text passes through fromHex and arrayFromHex into an AesContext, which holds the
 * expanded round keys and the running vector. Both directions rewrite the caller's buffer in place
 * and report success as a bool. A context needs aesInitContext before its first use and again
 * before a new message, because encryption moves its vector on.
 */
#include "util/aes_cbc.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "material/material_cipher.h"

namespace qel::video {
namespace {

// Two digits make one byte, and an odd digit at the end is dropped: "abc" gives the single byte
// 0xab. std::stoi throws when a pair does not begin with a hex digit.
std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The text must hold at least N bytes, 32 digits for N = 16, since copy_n takes N without checking
// the length. Bytes beyond N are ignored.
template <size_t N>
std::array<uint8_t, N> arrayFromHex(const std::string& hex) {
    const std::vector<uint8_t> bytes = fromHex(hex);
    std::array<uint8_t, N> out{};
    std::copy_n(bytes.begin(), N, out.begin());
    return out;
}

// Takes the data by value, so the in-place work leaves the caller's vector alone. Each call sets
// up its own context, so no vector carries over from an earlier call.
std::vector<uint8_t> cbc(bool encrypt, const std::string& keyHex, const std::string& ivHex, std::vector<uint8_t> data) {
    AesContext context;
    aesInitContext(context, arrayFromHex<16>(keyHex), arrayFromHex<16>(ivHex));
    const bool ok =
        encrypt ? aesCbcEncrypt(context, data.data(), data.size()) : aesCbcDecrypt(context, data.data(), data.size());
    EXPECT_TRUE(ok);
    return data;
}

// The oracle: OpenSSL's AES-128-CBC without padding.
std::vector<uint8_t> opensslCbc(bool encrypt, const uint8_t* key, const uint8_t* iv, const std::vector<uint8_t>& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One spare block, as OpenSSL asks for room beyond the input length; the resize below cuts it
    // off again.
    std::vector<uint8_t> out(in.size() + 16);
    int n = 0, tail = 0;
    EXPECT_EQ(EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0), 1);
    // With padding on, OpenSSL would add a whole block to input that already ends on a block
    // boundary, and the sizes would no longer match.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
    // Without padding this adds no bytes for whole blocks, and it fails if part of a block is left
    // over.
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &tail), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

constexpr const char* kZeroIv = "00000000000000000000000000000000";

struct BlockVector {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

class AesBlockVectorTest : public ::testing::TestWithParam<BlockVector> {};

// One block under a zero vector is the bare block cipher.
TEST_P(AesBlockVectorTest, EnciphersAndDeciphers) {
    const BlockVector& v = GetParam();
    EXPECT_EQ(cbc(true, v.key, kZeroIv, fromHex(v.plain)), fromHex(v.cipher));
    EXPECT_EQ(cbc(false, v.key, kZeroIv, fromHex(v.cipher)), fromHex(v.plain));
}

INSTANTIATE_TEST_SUITE_P(
    Fips197, AesBlockVectorTest,
    ::testing::Values(BlockVector{"AppendixB", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
                                  "3925841d02dc09fbdc118597196a0b32"},
                      BlockVector{"AppendixC1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
                                  "69c4e0d86a7b0430d8cdb78070b4c55a"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(AesKeyExpansion, LastRoundKeyOfAppendixA1) {
    AesContext context;
    aesInitContext(context, arrayFromHex<16>("2b7e151628aed2a6abf7158809cf4f3c"), arrayFromHex<16>(kZeroIv));
    // AES-128 has eleven round keys of 16 bytes, 176 in all, and the last starts at 160. Each is
    // derived from the one before, so an error in an earlier one carries through to here.
    const std::vector<uint8_t> last(context.roundKeys + 160, context.roundKeys + 176);
    EXPECT_EQ(last, fromHex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

TEST(AesCbc, Sp800_38aCbcAes128) {
    const char* key = "2b7e151628aed2a6abf7158809cf4f3c";
    const char* iv = "000102030405060708090a0b0c0d0e0f";
    const std::vector<uint8_t> plain = fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::vector<uint8_t> cipher = fromHex(
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    // Four blocks in one call, so unlike the single-block vectors this also checks the chaining
    // between blocks.
    EXPECT_EQ(cbc(true, key, iv, plain), cipher);
    EXPECT_EQ(cbc(false, key, iv, cipher), plain);

    // The context chains on: the last cipher block is the next vector.
    AesContext context;
    aesInitContext(context, arrayFromHex<16>(key), arrayFromHex<16>(iv));
    std::vector<uint8_t> data = plain;
    // Two calls of 32 bytes must give what one call of 64 gives, which holds only if the second
    // starts from the vector the first left.
    ASSERT_TRUE(aesCbcEncrypt(context, data.data(), 32));
    ASSERT_TRUE(aesCbcEncrypt(context, data.data() + 32, 32));
    EXPECT_EQ(data, cipher);
    EXPECT_EQ(std::vector<uint8_t>(context.iv, context.iv + 16), std::vector<uint8_t>(cipher.end() - 16, cipher.end()));
}

TEST(AesCbc, AgreesWithOpenSslOnRandomInputs) {
    // A fixed seed repeats the same inputs on each run, so a failing trial number can be looked up
    // again.
    std::mt19937 rng(20261226);
    // Draws int and narrows afterwards, because the standard does not define this distribution for
    // uint8_t.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 64; ++trial) {
        std::array<uint8_t, 16> key{}, iv{};
        for (auto& b : key) b = static_cast<uint8_t>(byte(rng));
        for (auto& b : iv) b = static_cast<uint8_t>(byte(rng));
        // Lengths run from 1 to 9 blocks and then start over: trial 0 has 16 bytes, trial 8 has
        // 144, trial 9 has 16 again.
        std::vector<uint8_t> plain(16 * (1 + trial % 9));
        for (auto& b : plain) b = static_cast<uint8_t>(byte(rng));

        AesContext context;
        aesInitContext(context, key, iv);
        std::vector<uint8_t> ours = plain;
        ASSERT_TRUE(aesCbcEncrypt(context, ours.data(), ours.size()));
        ASSERT_EQ(ours, opensslCbc(true, key.data(), iv.data(), plain)) << "trial " << trial;

        // Encryption left the last cipher block in the context. Without the original vector back,
        // the first deciphered block would come out wrong.
        aesInitContext(context, key, iv);
        ASSERT_TRUE(aesCbcDecrypt(context, ours.data(), ours.size()));
        ASSERT_EQ(ours, plain) << "trial " << trial;
    }
}

TEST(AesCbc, RefusesPartialBlocksWithoutTouchingTheBuffer) {
    AesContext context;
    aesInitContext(context, arrayFromHex<16>(kZeroIv), arrayFromHex<16>(kZeroIv));
    // Sized exactly, so a read or write past the end trips the sanitizer.
    std::vector<uint8_t> data(17, 0x5a);
    // 17 bytes are one whole block and one byte more. The length has to be refused before the
    // whole block is touched, or the comparison at the end would fail.
    EXPECT_FALSE(aesCbcEncrypt(context, data.data(), data.size()));
    EXPECT_FALSE(aesCbcDecrypt(context, data.data(), data.size()));
    EXPECT_EQ(data, std::vector<uint8_t>(17, 0x5a));
}

TEST(MaterialCipher, PaddingFillsToTheNextWholeBlock) {
    // Text that already fills its blocks gains a full block more, 16 to 32, and empty text becomes
    // one block. The size is (in / 16 + 1) * 16.
    const struct { size_t in, out; } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}};
    for (const auto& c : cases) {
        const std::string padded = padMaterialText(std::string(c.in, 'x'));
        EXPECT_EQ(padded.size(), c.out) << c.in;
        EXPECT_EQ(padded.substr(0, c.in), std::string(c.in, 'x'));
        // npos means that everything after the text is zero bytes.
        EXPECT_EQ(padded.find_first_not_of('\0', c.in), std::string::npos) << c.in;
    }
}

TEST(MaterialCipher, KeyIsTheFirst16BytesOfTheFilledTemplate) {
    // Seven template characters before the identifier: nine of it reach the key.
    const std::string keyTemplate = "abcdefg%s12345";
    // The first two identifiers both give "material-" as their first nine characters; the third
    // gives "materialX" and so differs in the last key byte.
    const auto a = makeMaterialKey(keyTemplate, "material-A-one");
    const auto b = makeMaterialKey(keyTemplate, "material-B-two");
    const auto c = makeMaterialKey(keyTemplate, "materialX-one");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b) << "identifiers sharing their first 9 characters share the key";
    EXPECT_NE(*a, *c);
    const std::string expected = "abcdefgmaterial-";
    EXPECT_EQ(std::string(a->begin(), a->end()), expected);

    // A short text is zero-filled; the suffix follows the identifier.
    const auto shortKey = makeMaterialKey(keyTemplate, "id");
    ASSERT_TRUE(shortKey);
    // "abcdefgid12345" has 14 characters, so two zero bytes complete the key. The explicit length
    // 16 keeps them; without it the string would end at the first zero.
    EXPECT_EQ(std::string(shortKey->begin(), shortKey->end()), std::string("abcdefgid12345\0\0", 16));
}

TEST(MaterialCipher, TemplatesOtherThanOneTextPlaceholderAreRefused) {
    // One text placeholder is not enough if another percent sign is present: "100%%%s" is refused
    // although its first pair is only an escaped percent.
    for (const char* bad : {"no placeholder", "%d%s", "%s%s", "%s %n", "100%%%s"}) {
        EXPECT_FALSE(makeMaterialKey(bad, "identifier")) << bad;
    }
    EXPECT_FALSE(makeMaterialKey("abcdefg%s12345", "")) << "no identifier, no key";
}

TEST(MaterialCipher, VectorTextIs32HexDigits) {
    // Upper and lower case digits may be mixed, as in 0B and 0F here.
    const auto iv = parseCipherIv("000102030405060708090a0B0c0d0e0F");
    ASSERT_TRUE(iv);
    EXPECT_EQ((*iv)[15], 0x0f);
    // Empty, too short, the right length with a letter that is no hex digit, and one byte too
    // long.
    for (const char* bad : {"", "0001", "000102030405060708090a0b0c0d0e0g", "000102030405060708090a0b0c0d0e0f00"}) {
        EXPECT_FALSE(parseCipherIv(bad)) << bad;
    }
}

}  // namespace
}  // namespace qel::video
