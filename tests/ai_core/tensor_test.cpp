/*
 * Pins down who owns the memory behind a tensor's buffer slots, and the conversion between half
 * and float data. A record's data type selects the slot; a borrowed flag per slot and a view flag
 * on the tensor then decide whether releasing or replacing a buffer frees it. Several cases hand
 * heap memory to a tensor and never free it themselves, so a leak or double free there shows only
 * under a memory checker, not through an expectation.
 */
#include "core/tensor.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/aligned_calloc.h"
#include "core/element_convert.h"

namespace zai = ZAI_NS;

namespace {

// Value initialization leaves the offset at 0, so a test that needs one sets it afterwards.
// Dimensions go in as n, h, w, c.
zai::WeightDesc weightDesc(uint32_t n, uint32_t h, uint32_t w, uint32_t c, uint32_t dtype, const void* data) {
    zai::WeightDesc d{};
    d.name = "w";
    d.dims[0] = n;
    d.dims[1] = h;
    d.dims[2] = w;
    d.dims[3] = c;
    d.layout = 1;
    d.dtype = dtype;
    d.data = data;
    return d;
}

TEST(Tensor, DefaultStateReleasesNothing) {
    zai::Tensor t;
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.layout, 0u);
    EXPECT_EQ(t.scale[0], 1.0f);
    EXPECT_EQ(t.zeroPoint[2], 0.0f);
    t.releaseBuffers();
    for (int i = 0; i < zai::kBufferSlotCount; ++i) EXPECT_EQ(t.slot(i), nullptr);
}

TEST(TensorSetFromDesc, PicksTheSlotByDataType) {
    static const uint8_t data[64] = {};
    struct Case {
        uint32_t dtype;
        int slot;
    };
    // Type 7 shares the U8 slot with type 2. The last argument of setFromDesc marks the data as
    // borrowed, which keeps the tensor from freeing this static array.
    const Case cases[] = {{0, zai::kDataFp32},  {1, zai::kDataFp16}, {2, zai::kDataU8}, {3, zai::kDataSlot3},
                          {4, zai::kDataSlot4}, {5, zai::kDataI32},  {7, zai::kDataU8}};
    for (const Case& c : cases) {
        zai::Tensor t;
        EXPECT_TRUE(t.setFromDesc(weightDesc(2, 1, 1, 3, c.dtype, data), nullptr, true));
        EXPECT_EQ(t.slot(c.slot), data) << c.dtype;
        EXPECT_EQ(t.borrowed[c.slot], 1) << c.dtype;
        EXPECT_EQ(t.count, 6u);
        EXPECT_EQ(t.layout, 1u);
    }
}

TEST(TensorSetFromDesc, BaseAddressTakesTheOffsetEvenWhenDataIsSet) {
    static const float base[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    static const float other[2] = {9, 9};
    zai::WeightDesc d = weightDesc(1, 1, 1, 2, 0, other);
    // The offset is in bytes: 16 bytes is four floats, so the slot must point at base + 4 and not
    // at other.
    d.offset = 4 * sizeof(float);
    zai::Tensor t;
    t.setFromDesc(d, base, true);
    EXPECT_EQ(t.fp32, base + 4);
}

TEST(TensorSetFromDesc, FreesOwnedBuffersAndKeepsBorrowedOnes) {
    static float borrowed[4] = {};
    zai::Tensor t;
    auto* owned = static_cast<float*>(zai::alignedCalloc(16, 64, -1));
    // Passing false hands the buffer over to the tensor, so the test must not free it.
    t.setFromDesc(weightDesc(1, 1, 1, 4, 0, owned), nullptr, false);
    // Replacing owned data frees it (ASan reports a leak otherwise).
    t.setFromDesc(weightDesc(1, 1, 1, 4, 0, borrowed), nullptr, true);
    EXPECT_EQ(t.fp32, borrowed);
    t.releaseBuffers();
    EXPECT_EQ(t.fp32, borrowed);  // borrowed data stays attached
}

// With null data only the shape changes, and existing buffers are judged by length: 1x2x2 is again
// 4 elements, so they stay; 4x4x4 is 64, so both go. The borrowed one is merely detached, the
// owned one is freed.
TEST(TensorSetFromDesc, NullDataDropsBuffersTooShortForTheNewShape) {
    static float borrowed[4] = {};
    zai::Tensor t;
    t.setFromDesc(weightDesc(1, 1, 1, 4, 0, borrowed), nullptr, true);
    t.fp16Data(1);  // an owned buffer of 4 halves
    t.setFromDesc(weightDesc(1, 1, 2, 2, 0, nullptr), nullptr, true);
    EXPECT_EQ(t.fp32, borrowed);  // same length: kept
    ASSERT_NE(t.fp16, nullptr);
    t.setFromDesc(weightDesc(1, 4, 4, 4, 0, nullptr), nullptr, true);
    EXPECT_EQ(t.count, 64u);
    EXPECT_EQ(t.fp32, nullptr);
    EXPECT_EQ(t.fp16, nullptr);
    // Has to allocate for 64 elements; keeping the old four-element buffer would make the loop
    // below write past its end.
    float* fresh = t.fp32Data(1);
    ASSERT_NE(fresh, nullptr);
    for (int i = 0; i < 64; ++i) fresh[i] = 1.0f;  // ASan: the whole new shape is backed
}

TEST(Tensor, HalfFloatCopiesCoverThePackedLength) {
    std::vector<uint16_t> halves(48, 0x3C00);  // 1.0
    zai::Tensor t;
    t.setFromDesc(weightDesc(1, 1, 1, 40, 1, halves.data()), nullptr, true);
    // Packed data can be longer than the 40 logical elements because of padding. Converting only
    // count elements would leave the last eight unset.
    t.packedCount = 48;
    t.fp16ToFp32();
    ASSERT_NE(t.fp32, nullptr);
    EXPECT_EQ(t.borrowed[zai::kDataFp32], 0);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(t.fp32[i], 1.0f) << i;

    zai::Tensor back;
    back.setShape(1, 1, 1, 3);
    float* f = back.fp32Data(0);
    f[0] = 0.5f;
    f[1] = -2.0f;
    // The largest finite half, 0x7BFF; the other two values are also exact in half precision.
    f[2] = 65504.0f;
    back.fp32ToFp16();
    ASSERT_NE(back.fp16, nullptr);
    EXPECT_EQ(back.fp16[0], 0x3800);
    EXPECT_EQ(back.fp16[1], 0xC000);
    EXPECT_EQ(back.fp16[2], 0x7BFF);

    // Without half data the conversion does nothing and allocates nothing.
    zai::Tensor none;
    none.fp16ToFp32();
    EXPECT_EQ(none.fp32, nullptr);
}

TEST(Tensor, ViewTensorsKeepEveryPointer) {
    float shared[4];
    zai::Tensor t;
    t.fp32 = shared;
    // The borrowed flag is not set here, so the view flag alone must keep the stack array from
    // being freed.
    t.view = 1;
    t.releaseBuffers();
    EXPECT_EQ(t.fp32, shared);
}

TEST(Tensor, ARepackedViewOwnsTheNewBufferAndStillNoneItShares) {
    alignas(64) float arena[2 * 2 * 2 * 4] = {};
    alignas(64) uint16_t sharedHalves[2 * 2 * 2 * 4] = {};
    zai::Tensor t;
    t.setShape(2, 2, 2, 4);
    t.fp32 = arena;
    t.fp16 = sharedHalves;
    t.view = 1;
    // Packing needs another layout and so a new buffer, which this tensor owns although it is a
    // view. Ownership must therefore be tracked per slot: release clears fp32 and leaves fp16.
    float* packed = t.fp32Data(1);
    ASSERT_NE(packed, nullptr);
    ASSERT_NE(packed, arena);
    // The packed buffer is freed with the tensor; the shared ones never are.
    t.releaseBuffers();
    EXPECT_EQ(t.fp32, nullptr);
    EXPECT_EQ(t.fp16, sharedHalves);
}

TEST(Tensor, SetFloatDataFreesTheOwnedBuffer) {
    zai::Tensor t;
    t.setShape(1, 1, 1, 4);
    float* owned = t.fp32Data(0);
    // Needs a pointer comparison before freeing, otherwise the slot would keep an address that was
    // just released.
    t.setFloatData(owned, false);  // same pointer: kept
    EXPECT_EQ(t.fp32, owned);
    auto* widened = static_cast<float*>(zai::alignedCalloc(64, 64, -1));
    t.setFloatData(widened, false);
    EXPECT_EQ(t.fp32, widened);
    EXPECT_EQ(t.borrowed[0], 0);
}

}  // namespace
