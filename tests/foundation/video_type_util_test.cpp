/*
 * Checks the mappings from raw format numbers to video types and from video types to FourCC codes
 * against written-out tables, then converts one small I420 frame into packed buffers. Both tables
 * go past each end of the valid range, so the fallback values are held too. The conversion test
 * copies tight planes into a frame with wider strides and compares the output with those planes or
 * with libyuv's own result.
 */
#include <gtest/gtest.h>

#include <libyuv/convert_from.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "util/video_type_util.h"

namespace qel::video {
namespace {

// Packs the first character into the lowest byte, so "I420" gives 0x30323449. The array reference
// accepts only four characters plus the NUL. Going through uint8_t keeps a signed char from
// spreading its sign into the higher bytes.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

TEST(VideoTypeUtilTest, FourCCTable) {
    // Types 2 and 10 share YV12, so a code does not lead back to a single type.
    const struct {
        int type;
        uint32_t code;
    } table[] = {
        {1, fourcc("I420")},  {2, fourcc("YV12")},  {3, fourcc("24BG")},  {4, fourcc("ABGR")},  {5, fourcc("ARGB")},
        {6, fourcc("R444")},  {7, fourcc("RGBP")},  {8, fourcc("RGBO")},  {9, fourcc("YUY2")},  {10, fourcc("YV12")},
        {11, fourcc("UYVY")}, {12, fourcc("MJPG")}, {13, fourcc("NV21")}, {14, fourcc("NV12")}, {15, fourcc("BGRA")},
        {16, fourcc("RGBA")}, {17, fourcc("I422")}, {0, 0xFFFFFFFFu},     {18, 0xFFFFFFFFu},    {-1, 0xFFFFFFFFu},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(VideoTypeToFourCC(static_cast<VideoType>(row.type)), row.code);
    }
}

TEST(VideoTypeUtilTest, RawFormatTable) {
    const struct {
        uint32_t raw;
        VideoType type;
    } table[] = {
        {1, kVideoI420},
        {2, kVideoI422},
        {3, kVideoNV21},
        {4, kVideoNV12},
        {5, kVideoYV12Alt},
        {6, kVideoRGBA},
        {7, kVideoARGB},
        {8, kVideoBGRA},
        {0, kVideoUnknown},
        {9, kVideoUnknown},
        {0xFFFFFFFFu, kVideoUnknown},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(toVideoType(row.raw), row.type);
    }
}

// A frame with strides rounded up to 16 converts like tightly packed planes.
TEST(VideoTypeUtilTest, ConvertFrameFromI420ReadsEachPlaneWithItsStride) {
    const int w = 10, h = 4, cw = 5, ch = 2;
    std::vector<uint8_t> y(w * h), u(cw * ch), v(cw * ch);
    // The planes hold 20..59, 100..109 and 200 down to 191. No value occurs in two planes, so a
    // swapped plane or a wrong offset shows.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(20 + i);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(100 + i);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(200 - i);
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    ASSERT_EQ(frame->CopyPlanes(w * h, y.data(), cw * ch, u.data(), cw * ch, v.data(), w, h, w, cw, cw), 0);
    // Rows of 10 bytes must really be padded here: with equal strides the comparisons below would
    // pass even if the conversion ignored them.
    ASSERT_EQ(frame->Stride(0), 16);

    std::vector<uint8_t> packed(w * h + 2 * cw * ch, 0);
    ASSERT_EQ(ConvertFrameFromI420(frame, kVideoI420, 0, packed.data()), 0);
    EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + w * h), y);
    EXPECT_EQ(std::vector<uint8_t>(packed.begin() + w * h, packed.begin() + w * h + cw * ch), u);
    EXPECT_EQ(std::vector<uint8_t>(packed.begin() + w * h + cw * ch, packed.end()), v);

    std::vector<uint8_t> nv12(w * h + 2 * cw * ch, 0), expected(nv12.size(), 0);
    ASSERT_EQ(ConvertFrameFromI420(frame, kVideoNV12, 0, nv12.data()), 0);
    // The reference comes from the tight planes, so padding bytes leaking into the NV12 output
    // would differ from it.
    ASSERT_EQ(libyuv::ConvertFromI420(y.data(), w, u.data(), cw, v.data(), cw, expected.data(), 0, w, h,
                                      VideoTypeToFourCC(kVideoNV12)),
              0);
    EXPECT_EQ(nv12, expected);

    // Each call has one bad argument and is otherwise valid, so each refusal is tested alone.
    EXPECT_LT(ConvertFrameFromI420(frame, kVideoUnknown, 0, packed.data()), 0);
    EXPECT_LT(ConvertFrameFromI420(nullptr, kVideoI420, 0, packed.data()), 0);
    EXPECT_LT(ConvertFrameFromI420(frame, kVideoI420, 0, nullptr), 0);
}

}  // namespace
}  // namespace qel::video
