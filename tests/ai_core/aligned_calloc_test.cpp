#include "core/aligned_calloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zai = ZAI_NS;

namespace {

void* storedRaw(void* block) {
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - 8, sizeof raw);
    return raw;
}

TEST(AlignedCalloc, AlignsZeroFillsAndKeepsTheRawPointerInFront) {
    for (uint64_t size : {0ull, 1ull, 63ull, 64ull, 1000ull}) {
        void* p = zai::alignedCalloc(size, 64, -1);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << size;
        char* raw = static_cast<char*>(storedRaw(p));
        EXPECT_GT(static_cast<char*>(p), raw + 8 - 1) << size;
        EXPECT_LE(static_cast<char*>(p), raw + 8 + 64) << size;
        for (uint64_t i = 0; i < size; ++i) ASSERT_EQ(static_cast<unsigned char*>(p)[i], 0) << size;
        zai::alignedFree(p);  // the raw pointer goes back to free
    }
}

TEST(AlignedCalloc, RefusesAlignmentsThatAreNotPowersOfTwo) {
    EXPECT_EQ(zai::alignedCalloc(16, 48, -1), nullptr);
    EXPECT_EQ(zai::alignedCalloc(16, 0, -1), nullptr);
}

TEST(AlignedCalloc, RefusesSizesThatOverflowTheRequest) {
    EXPECT_EQ(zai::alignedCalloc(UINT64_MAX - 8, 64, -1), nullptr);
    EXPECT_EQ(zai::alignedCalloc(UINT64_MAX - 60, 64, 0), nullptr);  // the minimum slack overflows too
}

// Every extra keeps room for the start offset, so the whole block is usable
// (ASan reports a write past the allocation otherwise).
TEST(AlignedCalloc, SmallExtraStillHoldsTheWholeBlock) {
    for (int32_t extra : {0, 1, 8, 63}) {
        for (int round = 0; round < 16; ++round) {
            const uint64_t size = 100 + round;
            auto* p = static_cast<unsigned char*>(zai::alignedCalloc(size, 64, extra));
            ASSERT_NE(p, nullptr);
            std::memset(p, 0xAB, size);
            zai::alignedFree(p);
        }
    }
}

}  // namespace
