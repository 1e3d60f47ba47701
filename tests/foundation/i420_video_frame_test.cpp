/*
 * Checks I420VideoFrame and the aligned allocator it is tested with. The tests take a frame
 * through its life: created empty, given planes by allocating, copying or wrapping caller memory,
 * then resized, copied, swapped or reallocated. Width, height, strides, plane sizes and layout
 * have to agree at each stage, and a refused size change must leave them as they were. Content
 * checks compare against patterned source pictures, while several bounds and lifetime checks
 * depend on AddressSanitizer to report a bad access.
 */
#include <gtest/gtest.h>

#include "vistrel/ve_status.h"
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "frame/aligned_alloc.h"
#include "vistrel/i420_video_frame.h"

namespace qel::video {
namespace {

// The second argument decides whether a frame is made at all: with false the pointer stays empty,
// as ValuesAtCreation shows.
std::shared_ptr<I420VideoFrame> newFrame() {
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    return frame;
}

class TestInfo : public IMetaDataInfo {
public:
    explicit TestInfo(int type) { metaType = type; }
};

// A source picture whose every byte tells its plane, row and column.
struct Planes {
    // Chroma rows are passed separately from the height, so one helper yields both half-height and
    // full-height chroma. v takes its size from u, which requires u to be declared before it.
    Planes(int width, int height, int yStride, int cStride, int chromaRows)
        : strideY(yStride), strideC(cStride), y(static_cast<size_t>(yStride) * height),
          u(static_cast<size_t>(cStride) * chromaRows), v(u.size()) {
        // Values wrap modulo 256: luma byte 40 is 40 * 7 + 1 = 281, stored as 25. The steps 7, 5
        // and 3 are odd, so a plane repeats only after 256 bytes and a copy shifted by a column or
        // a row is noticed.
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7 + 1);
        for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(i * 5 + 2);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 3 + 3);
        (void)width;
    }
    int strideY, strideC;
    std::vector<uint8_t> y, u, v;
};

TEST(AlignedAllocTest, HeaderWordsAndRefusals) {
    EXPECT_EQ(alignedAlloc(0, 64), nullptr);
    EXPECT_EQ(alignedAlloc(10, 0), nullptr);
    // 48 is not a power of two, unlike the alignments accepted below.
    EXPECT_EQ(alignedAlloc(10, 48), nullptr);
    // Adding just the 64 alignment bytes to this size wraps around size_t, so without a check a
    // tiny block would be returned.
    EXPECT_EQ(alignedAlloc(SIZE_MAX - 10, 64), nullptr);
    for (size_t alignment : {1, 16, 64, 4096}) {
        SCOPED_TRACE(alignment);
        auto* p = static_cast<uint8_t*>(alignedAlloc(100, alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
        // Two 8-byte words sit in front of the returned pointer: the address of the raw block at p
        // - 8 and the requested size at p - 16. They are read with memcpy because with alignment 1
        // they need not be aligned themselves.
        uint64_t raw = 0, size = 0;
        std::memcpy(&raw, p - 8, 8);
        std::memcpy(&size, p - 16, 8);
        EXPECT_EQ(size, 100u);
        // The header must fit between the raw start and p, and the data must end within size +
        // alignment + 15 bytes of the raw start. For 100 bytes at alignment 64 that is 179.
        EXPECT_GE(reinterpret_cast<uintptr_t>(p), raw + 16);
        EXPECT_LE(reinterpret_cast<uintptr_t>(p) + 100, raw + 100 + alignment + 15);
        std::memset(p, 0xAB, 100);
        alignedFree(p);
    }
    alignedFree(nullptr);
}

TEST(I420VideoFrameTest, ValuesAtCreation) {
    std::shared_ptr<I420VideoFrame> none;
    makeSharedI420VideoFrame(none, false);
    EXPECT_FALSE(none);
    const auto frame = newFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->Width(), 0);
    EXPECT_EQ(frame->flags, 0u);
    EXPECT_EQ(frame->textureType, 2);
    EXPECT_EQ(frame->layout, 0);
    EXPECT_EQ(frame->colourRange, -1);
    EXPECT_EQ(frame->colourMatrix, -1);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(frame->textureMatrix, identity, sizeof(identity)), 0);
    EXPECT_TRUE(frame->IsEmpty());
    EXPECT_EQ(frame->NativeHandle(), nullptr);
    // Planes are numbered 0 to 2. Outside that range a buffer comes back null, and a stride or
    // size comes back as -1.
    EXPECT_EQ(frame->Buffer(3), nullptr);
    EXPECT_EQ(frame->Stride(-1), -1);
    EXPECT_EQ(frame->AllocatedSize(3), -1);
}

struct AllocCase {
    const char* name;
    int width, height, strideY, strideU, strideV, layout;
    // Both chroma planes share expectC as their stride; chromaRows is their height, which depends
    // on the layout.
    int expectY, expectC, chromaRows;
};

TEST(I420VideoFrameTest, AllocateStridesAndSizes) {
    // Luma strides end on a multiple of 16 and chroma strides on a multiple of 8: width 100 gives
    // 112 and 56, and the given 120 and 60 become 128 and 64. A single zero stride discards the
    // other two as well. Layout 1 halves the chroma rows rounding up, so 7 rows give 4, while
    // layout 2 keeps them all.
    const AllocCase cases[] = {
        {"100x50", 100, 50, 0, 0, 0, 1, 112, 56, 25},
        {"one_stride_zero", 100, 50, 120, 60, 0, 1, 112, 56, 25},
        {"given_strides", 100, 50, 120, 60, 60, 1, 128, 64, 25},
        {"full_height_chroma", 100, 50, 0, 0, 0, 2, 112, 56, 50},
        {"odd", 33, 7, 0, 0, 0, 1, 48, 24, 4},
    };
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = newFrame();
        ASSERT_EQ(frame->AllocateWithLayout(c.width, c.height, c.strideY, c.strideU, c.strideV, c.layout), 0);
        EXPECT_EQ(frame->Stride(0), c.expectY);
        EXPECT_EQ(frame->Stride(1), c.expectC);
        EXPECT_EQ(frame->Stride(2), c.expectC);
        EXPECT_EQ(frame->AllocatedSize(0), c.expectY * c.height);
        EXPECT_EQ(frame->AllocatedSize(1), c.expectC * c.chromaRows);
        EXPECT_EQ(frame->AllocatedSize(2), c.expectC * c.chromaRows);
        // Bit 0 is clear in a new frame and set once it has been given planes by allocating or
        // wrapping.
        EXPECT_EQ(frame->flags & 1u, 1u);
        EXPECT_FALSE(frame->IsEmpty());
        for (int p = 0; p < 3; ++p) EXPECT_EQ(reinterpret_cast<uintptr_t>(frame->Buffer(p)) % 64, 0u);
        // Every byte is writable (AddressSanitizer checks the extent).
        for (int p = 0; p < 3; ++p) std::memset(frame->Buffer(p), p, static_cast<size_t>(frame->AllocatedSize(p)));
    }
}

TEST(I420VideoFrameTest, ReallocatingSmallerKeepsTheBuffers) {
    const auto frame = newFrame();
    ASSERT_EQ(frame->Allocate(100, 50, 0, 0, 0), 0);
    const uint8_t* y = frame->Buffer(0);
    ASSERT_EQ(frame->Allocate(64, 32, 0, 0, 0), 0);
    EXPECT_EQ(frame->Buffer(0), y);
    // The 112 by 50 plane already holds a 64 by 32 picture, so the memory and its recorded size
    // stay while the stride drops to 64.
    EXPECT_EQ(frame->AllocatedSize(0), 112 * 50);
    EXPECT_EQ(frame->Stride(0), 64);
}

TEST(I420VideoFrameTest, OversizedOrBrokenDimensionsAreRefused) {
    // In the last row INT_MAX - 3 is still a valid int, but rounding it up to a multiple of 16
    // gives INT_MAX + 1. The bound therefore has to be applied without relying on the rounded
    // value.
    const struct {
        const char* name;
        int width, height, strideY, strideU, strideV;
    } cases[] = {
        {"width_0", 0, 10, 0, 0, 0},
        {"negative_height", 10, -2, 0, 0, 0},
        {"too_wide", I420VideoFrame::kMaxDimension + 1, 2, 0, 0, 0},
        {"too_tall", 2, I420VideoFrame::kMaxDimension + 1, 0, 0, 0},
        {"int_max_width", INT_MAX, 2, 0, 0, 0},
        {"int_max_stride", 16, 16, INT_MAX, INT_MAX, INT_MAX},
        {"stride_overflows_when_rounded", 16, 16, INT_MAX - 3, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = newFrame();
        EXPECT_EQ(frame->Allocate(c.width, c.height, c.strideY, c.strideU, c.strideV), kVeFailed);
        EXPECT_EQ(frame->Buffer(0), nullptr);
    }
}

TEST(I420VideoFrameTest, ValidateDimensionsByLayout) {
    const auto frame = newFrame();
    // Without a layout a size alone is accepted, but planes must span the width.
    EXPECT_EQ(frame->ValidateDimensions(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(frame->ValidateDimensions(5, 3, 0, 0, 0), 0);
    // Width 5 needs (5 + 1) / 2 = 3 chroma columns, so these strides just span the picture.
    EXPECT_EQ(frame->ValidateDimensions(5, 3, 5, 3, 3), 0);
    EXPECT_EQ(frame->ValidateDimensions(5, 3, 1, 1, 1), kVeFailed);
    EXPECT_EQ(frame->ValidateDimensions(I420VideoFrame::kMaxDimension + 1, 3, 1, 1, 1), kVeFailed);
    // Allocating gives the frame a layout, after which a width or height of 0 is no longer
    // accepted.
    ASSERT_EQ(frame->Allocate(10, 10, 0, 0, 0), 0);
    // Each failing row changes one value of the valid one. Width 9 needs 9 luma and 5 chroma
    // columns, so strides of 8 and 4 are one short.
    const struct {
        const char* name;
        int width, height, strideY, strideU, strideV, result;
    } cases[] = {
        {"valid", 9, 4, 9, 5, 5, 0},           {"width_0", 0, 4, 9, 5, 5, -1},
        {"height_0", 9, 0, 9, 5, 5, -1},       {"luma_stride_short", 9, 4, 8, 5, 5, -1},
        {"u_stride_short", 9, 4, 9, 4, 5, -1}, {"v_stride_short", 9, 4, 9, 5, 4, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame->ValidateDimensions(c.width, c.height, c.strideY, c.strideU, c.strideV), c.result);
    }
    // The limit is the luma stride, 16 for a width of 10, and not the width allocated: 12 fits and
    // 113 does not.
    EXPECT_EQ(frame->SetWidth(113), kVeFailed);
    EXPECT_EQ(frame->SetWidth(12), 0);
    EXPECT_EQ(frame->Width(), 12);
    EXPECT_EQ(frame->SetHeight(0), kVeFailed);
}

// A frame never claims more rows or columns than its planes hold.
TEST(I420VideoFrameTest, SetWidthAndHeightStayInsideThePlanes) {
    const auto frame = newFrame();
    ASSERT_EQ(frame->Allocate(16, 2, 0, 0, 0), 0);
    EXPECT_EQ(frame->SetHeight(900), kVeFailed);
    EXPECT_EQ(frame->Height(), 2);
    EXPECT_EQ(frame->SetHeight(1), 0);
    // Growing back is allowed because the limit is the rows the plane holds, not the current
    // height.
    EXPECT_EQ(frame->SetHeight(2), 0);

    // The memory has room for 64 luma bytes, but WrapPlanes is told 32, which is 2 rows of 16. A
    // third row must be refused on the stated size, even though the bytes exist.
    std::vector<uint8_t> buffer(32 * 2 + 2 * 16, 0);
    const auto wrapped = newFrame();
    ASSERT_EQ(wrapped->WrapPlanes(32, buffer.data(), 16, buffer.data() + 64, 16, buffer.data() + 80, 16, 2, 16, 8, 8),
              0);
    EXPECT_EQ(wrapped->SetHeight(3), kVeFailed);
    EXPECT_EQ(wrapped->SetWidth(15), 0);
    // The stride is 16, so 17 columns would run into the next row.
    EXPECT_EQ(wrapped->SetWidth(17), kVeFailed);
    EXPECT_EQ(wrapped->Width(), 15);

    // A frame without planes carries only a size.
    const auto texture = newFrame();
    EXPECT_EQ(texture->SetWidth(1920), 0);
    EXPECT_EQ(texture->SetHeight(1080), 0);
}

TEST(I420VideoFrameTest, WrapPlanesNeverOwnsTheMemory) {
    // The planes lie back to back: 24 luma bytes, then 6 bytes of u at offset 24 and 6 bytes of v
    // at offset 30.
    const int w = 6, h = 4, cw = 3, ch = 2;
    std::vector<uint8_t> buffer(w * h + 2 * cw * ch, 9);
    {
        const auto frame = newFrame();
        ASSERT_EQ(frame->WrapPlanes(w * h, buffer.data(), cw * ch, buffer.data() + w * h, cw * ch,
                                    buffer.data() + w * h + cw * ch, w, h, w, cw, cw),
                  0);
        EXPECT_EQ(frame->Buffer(0), buffer.data());
        EXPECT_EQ(frame->Buffer(2), buffer.data() + w * h + cw * ch);
        EXPECT_EQ(frame->layout, 1);
        EXPECT_EQ(frame->flags & 1u, 1u);
        // Growing a wrapped plane moves it to memory of its own.
        ASSERT_EQ(frame->Allocate(64, 8, 0, 0, 0), 0);
        // Luma now needs 64 * 8 = 512 bytes against the 24 that were wrapped.
        EXPECT_NE(frame->Buffer(0), buffer.data());
    }
    // Destroying the frames did not free the vector's memory (AddressSanitizer).
    EXPECT_EQ(buffer[0], 9);
}

// A frame that outlives the memory it wrapped can still be reallocated: the
// old picture is not read (AddressSanitizer reports any read of the freed vector).
TEST(I420VideoFrameTest, ReallocatingAfterTheWrappedMemoryIsGone) {
    const auto frame = newFrame();
    {
        std::vector<uint8_t> buffer(8 * 4 + 2 * 4 * 2, 1);
        ASSERT_EQ(frame->WrapPlanes(32, buffer.data(), 8, buffer.data() + 32, 8, buffer.data() + 40, 8, 4, 8, 4, 4), 0);
    }
    // Rounding the stride to 16 makes luma need 64 bytes, more than the 32 wrapped ones, so the
    // frame must take new memory while its old pointers dangle.
    ASSERT_EQ(frame->Allocate(8, 4, 0, 0, 0), 0);
    // Writing the whole plane would also expose a frame that had kept the freed buffer.
    std::memset(frame->Buffer(0), 2, static_cast<size_t>(frame->AllocatedSize(0)));
}

TEST(I420VideoFrameTest, WrapRefusesPlanesSmallerThanThePicture) {
    const int w = 8, h = 4, cw = 4, ch = 2;
    std::vector<uint8_t> buffer(w * h + 2 * cw * ch);
    uint8_t* y = buffer.data();
    uint8_t* u = y + w * h;
    uint8_t* v = u + cw * ch;
    const auto frame = newFrame();
    // Each call breaks one requirement: luma a byte short, u a byte short, a u stride below the 4
    // chroma columns, a null v plane, and a luma size of 0. None of them may leave planes behind
    // in the frame.
    EXPECT_EQ(frame->WrapPlanes(w * h - 1, y, cw * ch, u, cw * ch, v, w, h, w, cw, cw), kVeFailed);
    EXPECT_EQ(frame->WrapPlanes(w * h, y, cw * ch - 1, u, cw * ch, v, w, h, w, cw, cw), kVeFailed);
    EXPECT_EQ(frame->WrapPlanes(w * h, y, cw * ch, u, cw * ch, v, w, h, w, cw - 1, cw), kVeFailed);
    EXPECT_EQ(frame->WrapPlanes(w * h, y, cw * ch, u, cw * ch, nullptr, w, h, w, cw, cw), kVeFailed);
    EXPECT_EQ(frame->WrapPlanes(0, y, cw * ch, u, cw * ch, v, w, h, w, cw, cw), kVeFailed);
    EXPECT_TRUE(frame->IsEmpty());
    // Stride wider than the picture, padded by the wrap in the caller's memory.
    std::vector<uint8_t> wide(16 * h + 2 * 8 * ch);
    // The values 0 to 95 are all different, so the padding check can tell which column was
    // repeated.
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(frame->WrapPlanes(16 * h, wide.data(), 8 * ch, wide.data() + 16 * h, 8 * ch,
                                wide.data() + 16 * h + 8 * ch, w, h, 16, 8, 8),
              0);
    // In row 0 the last picture column holds 7, so columns 8 to 15 must all have become 7.
    for (int row = 0; row < h; ++row) {
        for (int x = w; x < 16; ++x) EXPECT_EQ(wide[row * 16 + x], wide[row * 16 + w - 1]);
    }
}

TEST(I420VideoFrameTest, CopyPlanesPadsTheRightEdgeKeepingTheLastChromaColumn) {
    // Width 5: luma stride 16, chroma stride 8, three real chroma columns.
    const int w = 5, h = 3;
    // The source rows are tight: 5 luma bytes, 3 chroma bytes, and 2 chroma rows for the 3 luma
    // rows.
    const Planes src(w, h, 5, 3, 2);
    const auto frame = newFrame();
    ASSERT_EQ(frame->CopyPlanes(static_cast<int>(src.y.size()), src.y.data(), static_cast<int>(src.u.size()),
                                src.u.data(), static_cast<int>(src.v.size()), src.v.data(), w, h, 5, 3, 3),
              0);
    ASSERT_EQ(frame->Stride(0), 16);
    ASSERT_EQ(frame->Stride(1), 8);
    EXPECT_EQ(frame->layout, I420VideoFrame::kLayout420);
    const uint8_t* y = frame->Buffer(0);
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) EXPECT_EQ(y[row * 16 + x], src.y[row * 5 + x]);
        // Column 4 is the last real one. In row 1 it is source byte 9, value 9 * 7 + 1 = 64, which
        // must fill columns 5 to 15.
        for (int x = w; x < 16; ++x) EXPECT_EQ(y[row * 16 + x], src.y[row * 5 + 4]) << "row " << row;
    }
    for (int p = 1; p < 3; ++p) {
        const std::vector<uint8_t>& plane = p == 1 ? src.u : src.v;
        const uint8_t* c = frame->Buffer(p);
        for (int row = 0; row < 2; ++row) {
            for (int x = 0; x < 3; ++x) EXPECT_EQ(c[row * 8 + x], plane[row * 3 + x]) << "plane " << p;
            // If the chroma width were rounded down to 2, padding would start at column 2 and
            // overwrite a real sample with its neighbour.
            for (int x = 3; x < 8; ++x) EXPECT_EQ(c[row * 8 + x], plane[row * 3 + 2]) << "plane " << p;
        }
    }
}

TEST(I420VideoFrameTest, CopyPlanesCutsWiderSourceChromaRows) {
    // Width 8: chroma stride 8 in the frame, 20 in the source.
    const int w = 8, h = 4;
    const Planes src(w, h, 8, 20, 2);
    const auto frame = newFrame();
    ASSERT_EQ(frame->CopyPlanes(static_cast<int>(src.y.size()), src.y.data(), static_cast<int>(src.u.size()),
                                src.u.data(), static_cast<int>(src.v.size()), src.v.data(), w, h, 8, 20, 20),
              0);
    // The plane holds 16 bytes, less than a single 20-byte source row, so copying by the source
    // stride would overrun it.
    ASSERT_EQ(frame->AllocatedSize(1), 8 * 2);
    for (int row = 0; row < 2; ++row) {
        // Row 1 starts at byte 20 in the source and at byte 8 in the frame. Only the 4 real
        // columns are compared, not the padding.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(frame->Buffer(1)[row * 8 + x], src.u[row * 20 + x]);
    }
}

TEST(I420VideoFrameTest, CopyPlanesRefusesShortSources) {
    const Planes src(8, 4, 8, 4, 2);
    const auto frame = newFrame();
    const int sy = static_cast<int>(src.y.size()), sc = static_cast<int>(src.u.size());
    // The four refusals are luma a byte short, a height of 5 that needs 40 luma bytes where 32
    // exist, a u stride below the 4 chroma columns, and a u size of 0.
    EXPECT_EQ(frame->CopyPlanes(sy - 1, src.y.data(), sc, src.u.data(), sc, src.v.data(), 8, 4, 8, 4, 4), kVeFailed);
    EXPECT_EQ(frame->CopyPlanes(sy, src.y.data(), sc, src.u.data(), sc, src.v.data(), 8, 5, 8, 4, 4), kVeFailed);
    EXPECT_EQ(frame->CopyPlanes(sy, src.y.data(), sc, src.u.data(), sc, src.v.data(), 8, 4, 8, 3, 4), kVeFailed);
    EXPECT_EQ(frame->CopyPlanes(sy, src.y.data(), 0, src.u.data(), sc, src.v.data(), 8, 4, 8, 4, 4), kVeFailed);
    EXPECT_TRUE(frame->IsEmpty());
}

TEST(I420VideoFrameTest, CopyFromCopiesPlanesAndFieldsButNotAttachments) {
    const int w = 10, h = 6;
    // Layout 2 has as many chroma rows as luma rows, hence 6 and not 3.
    const Planes src(w, h, 10, 5, 6);
    const auto source = newFrame();
    ASSERT_EQ(
        source->CopyPlanesWithLayout(static_cast<int>(src.y.size()), src.y.data(), static_cast<int>(src.u.size()),
                                     src.u.data(), static_cast<int>(src.v.size()), src.v.data(), w, h, 10, 5, 5, 2),
        0);
    EXPECT_EQ(source->layout, 2);
    source->SetTimestamp(11);
    source->SetTimestampB(12);
    source->SetTimestampC(13);
    source->SetTimestampD(14);
    source->flags = 3;
    source->textureId = 5;
    source->textureType = 7;
    source->outputHandle = 99;
    source->colourRange = 1;
    source->colourMatrix = 4;
    source->textureMatrix[3] = 0.5f;
    ASSERT_EQ(source->SetAttachment(1, std::make_shared<TestInfo>(1)), 0);

    const auto copy = newFrame();
    ASSERT_EQ(copy->CopyFrom(*source), 0);
    EXPECT_EQ(copy->Width(), w);
    EXPECT_EQ(copy->Height(), h);
    EXPECT_EQ(copy->layout, 2);
    EXPECT_EQ(copy->Timestamp(), 11u);
    EXPECT_EQ(copy->TimestampB(), 12u);
    // Only the first two timestamps travel with a copy; the 13 and 14 set on the source stay
    // behind.
    EXPECT_EQ(copy->TimestampC(), 0u);
    EXPECT_EQ(copy->TimestampD(), 0u);
    EXPECT_EQ(copy->flags, 3u);
    EXPECT_EQ(copy->textureId, 5u);
    EXPECT_EQ(copy->textureType, 7);
    EXPECT_EQ(copy->outputHandle, 99u);
    EXPECT_EQ(copy->colourRange, 1);
    EXPECT_EQ(copy->colourMatrix, 4);
    EXPECT_EQ(copy->textureMatrix[3], 0.5f);
    EXPECT_FALSE(copy->GetAttachment(1));
    // A full-height chroma frame keeps all of its chroma rows.
    ASSERT_GE(copy->AllocatedSize(1), copy->Stride(1) * h);
    // Rows 3 to 5 reach the copy only if the layout is carried over; halving the chroma height
    // would stop after row 2.
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(copy->Buffer(1)[row * copy->Stride(1) + x], src.u[row * 5 + x]) << row;
            EXPECT_EQ(copy->Buffer(2)[row * copy->Stride(2) + x], src.v[row * 5 + x]) << row;
        }
    }
    // Copying a frame onto itself succeeds, while a source without planes is refused.
    EXPECT_EQ(copy->CopyFrom(*copy), 0);
    EXPECT_EQ(newFrame()->CopyFrom(*newFrame()), kVeFailed);
}

TEST(I420VideoFrameTest, SwapExchangesPlanesAndFieldsButNotAttachments) {
    const auto a = newFrame();
    const auto b = newFrame();
    ASSERT_EQ(a->Allocate(32, 8, 0, 0, 0), 0);
    a->colourMatrix = 7;
    a->SetTimestampC(3);
    ASSERT_EQ(a->SetAttachment(1, std::make_shared<TestInfo>(1)), 0);
    // Remembered to show that the buffers change hands by address, without copying the picture.
    const uint8_t* y = a->Buffer(0);
    a->Swap(*b);
    EXPECT_EQ(b->Buffer(0), y);
    EXPECT_EQ(b->Width(), 32);
    EXPECT_EQ(b->colourMatrix, 7);
    EXPECT_EQ(b->layout, 1);
    EXPECT_EQ(a->Buffer(0), nullptr);
    EXPECT_EQ(a->layout, 0);
    // Timestamp C stays with its frame, as it does in CopyFrom.
    EXPECT_EQ(a->TimestampC(), 3u);
    EXPECT_TRUE(a->GetAttachment(1));
    EXPECT_FALSE(b->GetAttachment(1));
}

TEST(I420VideoFrameTest, AttachmentsAndPlaneSizes) {
    const auto frame = newFrame();
    const auto first = std::make_shared<TestInfo>(1);
    const auto second = std::make_shared<TestInfo>(1);
    // A first argument of 0 and a null attachment are both refused. Setting a second attachment
    // under the same number replaces the first.
    EXPECT_EQ(frame->SetAttachment(0, first), kVeBadArgument);
    EXPECT_EQ(frame->SetAttachment(1, nullptr), kVeBadArgument);
    EXPECT_FALSE(frame->GetAttachment(0));
    EXPECT_EQ(frame->SetAttachment(1, first), 0);
    EXPECT_EQ(frame->SetAttachment(1, second), 0);
    EXPECT_EQ(frame->GetAttachment(1), second);
    ASSERT_EQ(frame->Allocate(16, 4, 0, 0, 0), 0);
    const uint8_t* y = frame->Buffer(0);
    // The frame counts as empty afterwards, although the plane memory is still there at the same
    // address.
    frame->ResetPlaneSizes();
    EXPECT_TRUE(frame->IsEmpty());
    EXPECT_EQ(frame->Buffer(0), y);
}

TEST(I420VideoFrameTest, SetSizeAllocatesNothing) {
    const auto frame = newFrame();
    frame->SetTimestamp(5);
    EXPECT_EQ(frame->SetSize(100, 50, 0, 0, 0), 0);
    EXPECT_EQ(frame->Width(), 100);
    // SetSize also clears the timestamp that was set above.
    EXPECT_EQ(frame->Timestamp(), 0u);
    EXPECT_EQ(frame->Buffer(0), nullptr);
    EXPECT_EQ(frame->SetSize(100, 50, I420VideoFrame::kMaxStride + 1, 1, 1), kVeFailed);
}

// Snapshot of what a refused call must not touch. The luma plane is compared by address, so a
// reallocation shows up even when the sizes match.
struct FrameState {
    int width, height, layout, strideY, sizeY;
    const uint8_t* y;
};

FrameState stateOf(const I420VideoFrame& f) {
    // The braces fill FrameState by position. This list must follow its member order, because
    // swapped ints would still compile.
    return {f.Width(), f.Height(), f.layout, f.Stride(0), f.AllocatedSize(0), f.Buffer(0)};
}

// Compares member by member, so a failure names the value that changed.
void expectUnchanged(const FrameState& before, const I420VideoFrame& f) {
    const FrameState after = stateOf(f);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.layout, before.layout);
    EXPECT_EQ(after.strideY, before.strideY);
    EXPECT_EQ(after.sizeY, before.sizeY);
    EXPECT_EQ(after.y, before.y);
}

TEST(I420VideoFrameTest, RefusedSizeChangesLeaveTheFrameAsItWas) {
    const struct {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, which lets each row
        // make a different call.
        int (*call)(I420VideoFrame&);
    } cases[] = {
        {"allocate_int_max_height", [](I420VideoFrame& f) { return f.AllocateWithLayout(32, INT_MAX, 0, 0, 0, 2); }},
        {"allocate_too_wide",
         [](I420VideoFrame& f) { return f.Allocate(I420VideoFrame::kMaxDimension + 1, 8, 0, 0, 0); }},
        {"allocate_stride_out_of_bounds", [](I420VideoFrame& f) { return f.Allocate(32, 8, INT_MAX - 3, 8, 8); }},
        {"set_size_int_max_height", [](I420VideoFrame& f) { return f.SetSize(32, INT_MAX, 0, 0, 0); }},
        {"set_size_larger_than_planes", [](I420VideoFrame& f) { return f.SetSize(64, 32, 0, 0, 0); }},
        {"set_size_taller_than_planes", [](I420VideoFrame& f) { return f.SetSize(32, 9, 0, 0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = newFrame();
        // Luma gets 32 * 8 = 256 bytes. A ninth row would need 288 and a 64 by 32 picture 2048,
        // and SetSize must refuse both since it does not allocate.
        ASSERT_EQ(frame->Allocate(32, 8, 0, 0, 0), 0);
        const FrameState before = stateOf(*frame);
        EXPECT_EQ(c.call(*frame), kVeFailed);
        expectUnchanged(before, *frame);
        // Padding a frame that kept its size stays inside its planes.
        frame->PadRightEdge();
    }
    const auto frame = newFrame();
    ASSERT_EQ(frame->Allocate(32, 8, 0, 0, 0), 0);
    // A picture smaller than the planes is accepted, so the refusals above are about room and not
    // about changing the size.
    EXPECT_EQ(frame->SetSize(20, 6, 0, 0, 0), 0);
    EXPECT_EQ(frame->Width(), 20);
}

TEST(I420VideoFrameTest, PlanesOfAnyLayoutMustSpanTheWidth) {
    const int w = 16, h = 4;
    const Planes src(w, h, 16, 8, 4);
    const auto frame = newFrame();
    ASSERT_EQ(
        frame->CopyPlanesWithLayout(static_cast<int>(src.y.size()), src.y.data(), static_cast<int>(src.u.size()),
                                    src.u.data(), static_cast<int>(src.v.size()), src.v.data(), w, h, 16, 8, 8, 7),
        0);
    // The layout given above is 7, neither of the values 1 and 2 used elsewhere here, yet the
    // stride of 16 must still cap the width.
    EXPECT_EQ(frame->SetWidth(17), kVeFailed);
    EXPECT_EQ(frame->Width(), w);
    EXPECT_EQ(frame->SetWidth(12), 0);
}

TEST(I420VideoFrameTest, CopyPlanesReplacesAFullHeightChromaLayout) {
    const int w = 16, h = 8;
    const Planes tall(w, h, 16, 8, h);
    const auto frame = newFrame();
    ASSERT_EQ(
        frame->CopyPlanesWithLayout(static_cast<int>(tall.y.size()), tall.y.data(), static_cast<int>(tall.u.size()),
                                    tall.u.data(), static_cast<int>(tall.v.size()), tall.v.data(), w, h, 16, 8, 8, 2),
        0);
    // Same strides but 4 chroma rows where there were 8, so the existing planes are large enough
    // and may keep old rows at the bottom.
    const Planes half(w, h, 16, 8, h / 2);
    ASSERT_EQ(frame->CopyPlanes(static_cast<int>(half.y.size()), half.y.data(), static_cast<int>(half.u.size()),
                                half.u.data(), static_cast<int>(half.v.size()), half.v.data(), w, h, 16, 8, 8),
              0);
    EXPECT_EQ(frame->layout, I420VideoFrame::kLayout420);
    // A copy takes the 4:2:0 rows only, none of the full-height rows left below them.
    const auto copy = newFrame();
    ASSERT_EQ(copy->CopyFrom(*frame), 0);
    EXPECT_EQ(copy->layout, I420VideoFrame::kLayout420);
    // That is 32 bytes; a copy sized by the earlier full-height planes would have 64.
    EXPECT_EQ(copy->AllocatedSize(1), 8 * (h / 2));
    // Chroma is 8 columns wide at a stride of 8, so there is no padding and the plane can be
    // compared in one piece.
    EXPECT_EQ(std::memcmp(copy->Buffer(1), half.u.data(), half.u.size()), 0);
}

}  // namespace
}  // namespace qel::video
