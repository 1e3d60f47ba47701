/*
 * Checks which frame descriptors isValidFrameDesc accepts and where the fields of VideoFrameDesc
 * lie in memory. The helpers raw, texture and handle return a small valid descriptor of their
 * kind, and the table changes one field at a time, so a wrong verdict points to that field. The
 * layout test fills the fields with distinct values and reads them back at fixed byte offsets.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "frame/video_frame_desc_check.h"
#include "vistrel/i420_video_frame.h"
#include "vistrel/video_frame_desc.h"

namespace qel::video {
namespace {

// Static storage, so the pointer placed in a descriptor stays valid after raw returns.
uint8_t pixels[16];

VideoFrameDesc raw() {
    // Zeroing first matters: fields the helper does not set must not hold leftovers that could
    // sway the check.
    VideoFrameDesc d{};
    d.kind = kFrameKindRaw;
    d.raw.format = 1;
    d.raw.data = pixels;
    d.raw.size = sizeof(pixels);
    d.width = 4;
    d.height = 2;
    return d;
}

VideoFrameDesc texture() {
    VideoFrameDesc d{};
    d.kind = kFrameKindTexture;
    d.texture.textureType = 2;
    d.texture.textureId = 7;
    d.width = 4;
    d.height = 2;
    return d;
}

VideoFrameDesc handle() {
    VideoFrameDesc d{};
    d.kind = kFrameKindHandle;
    d.native.handle = 0x1234;
    d.width = 4;
    d.height = 2;
    return d;
}

TEST(VideoFrameDescTest, ValidityTable) {
    struct Case {
        const char* name;
        VideoFrameDesc desc;
        bool valid;
    };
    // Takes the descriptor by value and returns the changed copy, so a case cannot affect another.
    const auto with = [](VideoFrameDesc d, auto change) {
        change(d);
        return d;
    };
    // The size limit is inclusive: kMaxDimension passes and one more fails. Texture and handle ids
    // must not be 0, a texture id must not be negative either, but texture type 0 is allowed. An
    // unknown kind fails even when the other fields are good.
    const Case cases[] = {
        {"raw", raw(), true},
        {"raw_size_0", with(raw(), [](VideoFrameDesc& d) { d.raw.size = 0; }), false},
        {"raw_size_negative", with(raw(), [](VideoFrameDesc& d) { d.raw.size = -5; }), false},
        {"raw_format_0", with(raw(), [](VideoFrameDesc& d) { d.raw.format = 0; }), false},
        {"raw_null_data", with(raw(), [](VideoFrameDesc& d) { d.raw.data = nullptr; }), false},
        {"raw_width_0", with(raw(), [](VideoFrameDesc& d) { d.width = 0; }), false},
        {"raw_height_negative", with(raw(), [](VideoFrameDesc& d) { d.height = -1; }), false},
        {"raw_too_wide", with(raw(), [](VideoFrameDesc& d) { d.width = I420VideoFrame::kMaxDimension + 1; }), false},
        {"raw_largest", with(raw(), [](VideoFrameDesc& d) { d.height = I420VideoFrame::kMaxDimension; }), true},
        {"texture", texture(), true},
        {"texture_id_0", with(texture(), [](VideoFrameDesc& d) { d.texture.textureId = 0; }), false},
        {"texture_id_negative", with(texture(), [](VideoFrameDesc& d) { d.texture.textureId = -3; }), false},
        {"texture_type_0", with(texture(), [](VideoFrameDesc& d) { d.texture.textureType = 0; }), true},
        {"texture_height_0", with(texture(), [](VideoFrameDesc& d) { d.height = 0; }), false},
        {"handle", handle(), true},
        {"handle_0", with(handle(), [](VideoFrameDesc& d) { d.native.handle = 0; }), false},
        {"kind_3", with(raw(), [](VideoFrameDesc& d) { d.kind = 3; }), false},
        {"kind_0", with(texture(), [](VideoFrameDesc& d) { d.kind = 0; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidFrameDesc(&c.desc), c.valid);
    }
    EXPECT_FALSE(isValidFrameDesc(nullptr));
}

// The record is read by byte offset on the other side of the interface.
TEST(VideoFrameDescTest, FieldsLandOnTheirBytes) {
    VideoFrameDesc d{};
    d.kind = 1;
    d.raw.format = 0x11223344;
    // Eight different bytes, so a shifted or shortened field cannot match by chance.
    d.raw.size = 0x0102030405060708;
    d.raw.colour = {9, 13, 4, 1};
    d.width = 640;
    d.height = -480;
    uint8_t bytes[sizeof(VideoFrameDesc)];
    std::memcpy(bytes, &d, sizeof(d));
    // Copying the bytes avoids alignment and aliasing trouble, and both sides use the machine's
    // own byte order.
    const auto u32 = [&](size_t offset) {
        uint32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    int64_t size;
    std::memcpy(&size, bytes + 24, 8);
    EXPECT_EQ(u32(0), 1u);
    EXPECT_EQ(u32(8), 0x11223344u);
    EXPECT_EQ(size, 0x0102030405060708);
    EXPECT_EQ(u32(36), 9u);
    EXPECT_EQ(u32(40), 13u);
    EXPECT_EQ(u32(44), 4u);
    EXPECT_EQ(u32(48), 1u);
    EXPECT_EQ(u32(96), 640u);
    // The cast restores the sign of the height; as an unsigned number it would be 4294966816.
    EXPECT_EQ(static_cast<int32_t>(u32(100)), -480);

    // A second record is needed because the raw and texture parts share bytes: the raw size and
    // the texture id both begin at offset 24.
    VideoFrameDesc t{};
    for (int i = 0; i < 16; ++i) t.texture.textureMatrix[i] = static_cast<float>(i);
    t.texture.textureId = 42;
    std::memcpy(bytes, &t, sizeof(t));
    float last;
    // The matrix starts at byte 28, so element 15 is at 28 + 60 = 88 and ends before the width at
    // 96.
    std::memcpy(&last, bytes + 28 + 15 * 4, 4);
    EXPECT_EQ(u32(24), 42u);
    EXPECT_EQ(last, 15.0f);
}

}  // namespace
}  // namespace qel::video
