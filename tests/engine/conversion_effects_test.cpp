/*
 * Exercises the GL passes that move a picture between I420 planes and RGBA textures, plus the
 * colour matrices behind them. The round-trip tests wrap a byte buffer as a frame, draw it into a
 * framebuffer texture, convert that texture back into the same bytes and compare them with a copy
 * taken first. The other tests feed single passes hand-made textures and frames to pin their error
 * codes, plane allocation, texture matrix handling and read-back. A frame's flags, colour codes
 * and texture matrix are shared state: the passes read them and partly update them, so tests set
 * them before drawing and check them after. Framebuffers come from one shared cache and are
 * unlocked when a test has finished with them.
 */
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "vistrel/ve_status.h"
#include "frame/i420_size.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/effect/effect_texture_output.h"
#include "gpu_implement/gl/effect/effect_texture_transform.h"
#include "gpu_implement/gl/effect/effect_yuv_output_convertor.h"
#include "gpu_implement/gl/effect/effect_yuv_to_texture.h"
#include "gpu_implement/gl/effect/texture_yuv_convertor.h"
#include "gpu_implement/gl/program/yuv_convert_program.h"
#include "util/rgba_to_i420.h"

namespace qel::video {
namespace {

using test::GLTest;

TEST(YUVConvertProgram, ColourChoice) {
    struct Case {
        int matrix, range;
        // ky is the luma gain and kvr the amount of V in red. Limited range stretches both to full
        // scale: 255/219 = 1.164384 for luma, and for BT.709 1.5748 * 255/224 = 1.792741 for V.
        float ky, kvr, offset;
    } cases[] = {
        {1, 1, 1.0f, 1.5748f, 0.0f},                 // BT.709 full
        {1, 0, 1.164384f, 1.792741f, 16.0f / 255},   // BT.709 limited
        {4, 1, 1.0f, 1.402f, 0.0f},                  // BT.601 full
        {3, 0, 1.164384f, 1.596027f, 16.0f / 255},   // BT.601 limited
        {7, 1, 1.0f, 1.4746f, 0.0f},                 // BT.2020 full
        {8, 2, 1.164384f, 1.678674f, 16.0f / 255},   // BT.2020, any range but 1 is limited
        {-1, 1, 1.164384f, 1.596027f, 16.0f / 255},  // unset: BT.601 limited
        {9, 1, 1.0f, 1.5748f, 0.0f},                 // other codes: BT.709
    };
    for (const Case& c : cases) {
        const auto choice = YUVConvertProgram::chooseColour(c.matrix, c.range);
        SCOPED_TRACE(testing::Message() << "matrix " << c.matrix << " range " << c.range);
        EXPECT_FLOAT_EQ(choice.matrix[0], c.ky);
        // The matrix is stored by columns, so elements 0, 3 and 6 are the red row and its middle
        // one, the U weight, is zero. Element 8 is the V weight of blue, which is zero as well.
        EXPECT_FLOAT_EQ(choice.matrix[3], 0.0f);
        EXPECT_FLOAT_EQ(choice.matrix[6], c.kvr);
        EXPECT_FLOAT_EQ(choice.matrix[8], 0.0f);
        EXPECT_FLOAT_EQ(choice.rangeOffset, c.offset);
    }
}

// Adds two helpers to the GL fixture. A wrapped frame points into the test's own vector, so after
// a round trip the result is read straight from that vector.
class ConversionEffectsTest : public GLTest {
protected:
    // Draws the frame's planes to a texture and back into the same planes.
    void roundTrip(const std::shared_ptr<I420VideoFrame>& frame) {
        // Two framebuffers are held at once because the second pass samples the first one's
        // texture while it draws, and GL leaves sampling the texture being drawn to undefined.
        auto rgb = FBOCache::getInstance()->fetchFBO(frame->Width(), frame->Height(), false);
        auto back = FBOCache::getInstance()->fetchFBO(frame->Width(), frame->Height(), false);
        EffectYUVToTexture toTexture;
        EffectYUVOutputConvertor toYUV;
        toTexture.SetOutputFBO(rgb);
        // ASSERT_EQ needs a function returning void and leaves just this helper when it fails; the
        // calling test carries on to its own checks.
        ASSERT_EQ(toTexture.Draw(frame), 0);
        toYUV.SetOutputFBO(back);
        toYUV.SetInputTexture(toTexture.GetOutputTexture());
        // The same frame goes into both passes: its colour codes steer both directions, and this
        // draw overwrites the planes that the first one uploaded.
        ASSERT_EQ(toYUV.Draw(frame), 0);
        rgb->unlock();
        back->unlock();
    }

    // Wraps a packed I420 picture without a copy and gives it the colour codes.
    static std::shared_ptr<I420VideoFrame> wrapPacked(std::vector<uint8_t>& packed, int w, int h, int range,
                                                      int matrix) {
        const int cw = i420ChromaExtent(w), ch = i420ChromaExtent(h);
        // The three planes lie back to back with no row padding. For 51x31 the chroma planes are
        // 26x16, so U starts at byte 1581, V at 1997 and the picture ends at 2413.
        uint8_t* y = packed.data();
        uint8_t* u = y + w * h;
        uint8_t* v = u + cw * ch;
        std::shared_ptr<I420VideoFrame> frame;
        makeSharedI420VideoFrame(frame, true);
        // The frame keeps pointers into the vector, so the vector must outlive the frame and must
        // not be resized meanwhile. A refused wrap comes back as null, which callers assert on
        // before drawing.
        if (frame->WrapPlanes(w * h, y, cw * ch, u, cw * ch, v, w, h, w, cw, cw) != 0) return nullptr;
        frame->colourMatrix = matrix;
        frame->colourRange = range;
        return frame;
    }
};

// Odd sizes and a luma stride that is not a multiple of 16 take the staging
// upload and keep their last chroma column and row.
TEST_F(ConversionEffectsTest, OddSizedFrameRoundTrips) {
    const int w = 51, h = 31;
    std::vector<uint8_t> packed = test::gradientI420(w, h, 1, 4);
    // The round trip writes into packed itself, so the reference has to be copied beforehand.
    const std::vector<uint8_t> original = packed;
    const std::shared_ptr<I420VideoFrame> frame = wrapPacked(packed, w, h, 1, 4);
    ASSERT_NE(frame, nullptr);
    roundTrip(frame);
    // Passing through 8-bit RGB rounds in both directions, hence a small tolerance instead of
    // equality.
    EXPECT_LE(test::maxAbsDiff(packed, original), 2);
    EXPECT_EQ(frame->layout, 1);
    // Bit 0 says that the planes hold the picture; it must be set once the conversion has written
    // them.
    EXPECT_NE(frame->flags & 1u, 0u);
}

// The upload and the conversion back read every matrix code and range alike,
// so an empty chain gives a frame's colours back.
TEST_F(ConversionEffectsTest, EveryColourCodeRoundTrips) {
    // A width of 32 is a multiple of 16, so the luma stride gives no cause for the staging upload
    // that the 51-wide frame takes.
    const int w = 32, h = 16;
    for (const int range : {0, 1}) {
        // The loop also covers codes without a matrix of their own, such as 9, which falls back to
        // BT.709. What counts is that both passes fall back to the same matrix; if one chose
        // differently, the colours would shift by far more than rounding.
        for (int matrix = 0; matrix < 16; ++matrix) {
            SCOPED_TRACE(testing::Message() << "matrix " << matrix << " range " << range);
            // A new picture is built for each pair of codes, because the previous round trip has
            // overwritten its own buffer.
            std::vector<uint8_t> packed = test::gradientI420(w, h, range, matrix);
            const std::vector<uint8_t> original = packed;
            const std::shared_ptr<I420VideoFrame> frame = wrapPacked(packed, w, h, range, matrix);
            ASSERT_NE(frame, nullptr);
            roundTrip(frame);
            // Limited BT.2020's 8-bit weights lose up to 3 levels on the way back.
            EXPECT_LE(test::maxAbsDiff(packed, original), 3);
        }
    }
}

// Each step supplies what the step before lacked, so a single missing part explains each error
// code.
TEST_F(ConversionEffectsTest, DisabledAndMissingParts) {
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    ASSERT_EQ(frame->Allocate(16, 16, 0, 0, 0), 0);
    auto fbo = FBOCache::getInstance()->fetchFBO(16, 16, false);

    EffectYUVToTexture toTexture;
    EXPECT_EQ(toTexture.Draw(frame), kVeBadArgument) << "no output framebuffer";
    toTexture.SetOutputFBO(fbo);
    EXPECT_EQ(toTexture.Draw(nullptr), kVeBadArgument);
    // Framebuffer and frame are both valid by now, so the cleared flag is the one reason left to
    // refuse. The code differs from that of a bad argument, which lets a caller tell a
    // switched-off pass from a wrong call.
    toTexture.enabled = false;
    EXPECT_EQ(toTexture.Draw(frame), kVeNotReady);

    EffectYUVOutputConvertor toYUV;
    toYUV.SetOutputFBO(fbo);
    EXPECT_EQ(toYUV.Draw(frame), kVeNotInitialized) << "no input texture";

    // The texture output ignores its enabled flag.
    EffectTextureOutput output;
    EXPECT_FALSE(output.enabled);
    output.SetOutputFBO(fbo);
    // Input and output are the same texture here; the test looks at the return code and not at the
    // pixels.
    output.SetInputTexture(fbo->colorTexture);
    EXPECT_EQ(output.Draw(frame), 0);
    fbo->unlock();
}

// A frame that carries just a texture has no planes to write to, so the convertor must allocate
// them from the width and height set on the frame.
TEST_F(ConversionEffectsTest, OutputConvertorAllocatesPlanesForTextureFrames) {
    const int w = 40, h = 20;
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 255;  // white
        rgba[i + 1] = 255;
        rgba[i + 2] = 255;
        rgba[i + 3] = 255;
    }
    auto texture = test::makeTexture(rgba, w, h);
    auto fbo = FBOCache::getInstance()->fetchFBO(w, h, false);
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    frame->SetWidth(w);
    frame->SetHeight(h);
    frame->flags = 2;
    frame->colourRange = 0;
    frame->colourMatrix = 4;
    EffectYUVOutputConvertor toYUV;
    toYUV.SetOutputFBO(fbo);
    toYUV.SetInputTexture(texture);
    ASSERT_EQ(toYUV.Draw(frame), 0);
    // 40 is not a multiple of 16, so this check and the next together demand a stride of at least
    // 48.
    EXPECT_EQ(frame->Stride(0) % 16, 0);
    EXPECT_GE(frame->Stride(0), w);
    // The texture bit (2) stays and the planes bit (1) is added, giving 3: both forms of the
    // picture are now valid.
    EXPECT_EQ(frame->flags, 3u);
    // Limited-range white is 16 + 219 = 235. A result of 255 would mean that colourRange was
    // ignored.
    EXPECT_NEAR(frame->Buffer(0)[0], 235, 1);  // limited-range white
    EXPECT_NEAR(frame->Buffer(1)[0], 128, 1);
    fbo->unlock();
}

// A vertical flip as texture matrix: row r of the output shows row h-1-r.
TEST_F(ConversionEffectsTest, TextureTransformAppliesMatrixOnce) {
    const int w = 8, h = 6;
    std::vector<uint8_t> rgba(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(y * w + x) * 4];
            // Red encodes the row and green the column, so a misplaced pixel shows where it came
            // from. The largest values, 5 * 40 = 200 and 7 * 30 = 210, still fit a byte.
            p[0] = static_cast<uint8_t>(y * 40);
            p[1] = static_cast<uint8_t>(x * 30);
            p[2] = 0;
            p[3] = 255;
        }
    auto texture = test::makeTexture(rgba, w, h);
    auto fbo = FBOCache::getInstance()->fetchFBO(w, h, false);
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    // Stored by columns, element 5 scales t by -1 and element 13 adds 1, so t becomes 1 - t. With
    // six rows, the centre of row 0 at 0.5/6 maps to 5.5/6, the centre of row 5.
    const float flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    std::memcpy(frame->textureMatrix, flip, sizeof(flip));

    EffectTextureTransform transform;
    transform.SetOutputFBO(fbo);
    transform.SetInputTexture(texture);
    ASSERT_EQ(transform.Draw(frame), 0);
    const std::vector<uint8_t> out = test::readBack(*fbo);
    // One column is enough: red must run backwards through the rows, while green stays 3 * 30 = 90
    // because the flip leaves x alone.
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(out[(y * w + 3) * 4], rgba[((h - 1 - y) * w + 3) * 4]) << "row " << y;
        EXPECT_EQ(out[(y * w + 3) * 4 + 1], rgba[((h - 1 - y) * w + 3) * 4 + 1]);
    }
    // Elements 5 and 13 are the two the flip had changed. They must be back at identity after the
    // draw, or a later pass that honours the matrix would flip the picture a second time.
    EXPECT_EQ(frame->textureMatrix[5], 1.0f) << "the output carries the transform";
    EXPECT_EQ(frame->textureMatrix[13], 0.0f);

    // Within 1e-5 of the identity counts as the identity: an exact copy.
    float near[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    near[12] = 1e-5f;
    std::memcpy(frame->textureMatrix, near, sizeof(near));
    ASSERT_EQ(transform.Draw(frame), 0);
    // The framebuffer still held the flipped picture, so getting the upright one also proves that
    // the second draw ran. The comparison is exact for every byte.
    EXPECT_EQ(test::readBack(*fbo), rgba);
    fbo->unlock();
}

// The parameter is the frame's textureType; the texture itself is made the same way for each
// value.
class TextureReadBackTest : public GLTest, public ::testing::WithParamInterface<int> {};

TEST_P(TextureReadBackTest, UniformColourGivesItsPlanes) {
    const int textureType = GetParam();
    const int w = 50, h = 30;  // luma stride rounds up to 64
    const uint8_t colour[4] = {200, 100, 50, 255};
    std::vector<uint8_t> rgba(w * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = colour[i % 4];
    auto texture = test::makeTexture(rgba, w, h);

    // CPU reference of the same colour, BT.601 full range.
    uint8_t y0, u0, v0;
    // All pixels are alike, so converting a single one gives the expected value of each plane:
    // about 124 for Y, 86 for U and 182 for V.
    ConvertRGBAToI420(colour, 4, &y0, 1, &u0, 1, &v0, 1, 1, 1, 1, 4);

    TextureYUVConvertor convertor;
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    frame->SetWidth(w);
    frame->SetHeight(h);
    frame->flags = 2;
    frame->textureId = texture->id;
    frame->textureType = textureType;
    frame->colourRange = 1;
    frame->colourMatrix = 4;
    ASSERT_EQ(convertor.Convert(frame), 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = plane == 0 ? w : i420ChromaExtent(w);
        const int ph = plane == 0 ? h : i420ChromaExtent(h);
        const uint8_t expected = plane == 0 ? y0 : plane == 1 ? u0 : v0;
        int worst = 0;
        // Rows are addressed through the stride, which leaves the padding in luma columns 50 to 63
        // out of the comparison. Keeping the worst difference gives one failure per plane instead
        // of one per pixel.
        for (int r = 0; r < ph; ++r)
            for (int c = 0; c < pw; ++c)
                worst = std::max(worst, std::abs(frame->Buffer(plane)[r * frame->Stride(plane) + c] - expected));
        EXPECT_LE(worst, 2) << "plane " << plane;
    }
    // Type 1 is copied first and read back from the second framebuffer.
    const auto copy = convertor.copyFramebuffer();
    const auto read = convertor.readFramebuffer();
    ASSERT_TRUE(copy && read);
    EXPECT_NE(copy->fbo, read->fbo);

    // Same size and texture: framebuffers and wrapper are kept.
    const auto wrapper = convertor.inputTexture();
    // Presents the frame as texture-only again, as it was before the first conversion.
    frame->flags = 2;
    ASSERT_EQ(convertor.Convert(frame), 0);
    EXPECT_EQ(convertor.copyFramebuffer(), copy);
    EXPECT_EQ(convertor.inputTexture(), wrapper);

    // A new texture id alone makes a new wrapper and keeps the framebuffers.
    auto other = test::makeTexture(rgba, w, h);
    frame->textureId = other->id;
    ASSERT_EQ(convertor.Convert(frame), 0);
    EXPECT_NE(convertor.inputTexture(), wrapper);
    EXPECT_EQ(convertor.copyFramebuffer(), copy);
}

INSTANTIATE_TEST_SUITE_P(TextureTypes, TextureReadBackTest, ::testing::Values(1, 2));

TEST_F(ConversionEffectsTest, ReadBackRefusesFramesWithoutTexture) {
    TextureYUVConvertor convertor;
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    frame->flags = 1;
    EXPECT_EQ(convertor.Convert(frame), kVeBadArgument);
    EXPECT_EQ(convertor.Convert(nullptr), kVeBadArgument);
    // A refused frame must be left as it was, without planes allocated for a conversion that did
    // not happen.
    EXPECT_TRUE(frame->IsEmpty());
}

}  // namespace
}  // namespace qel::video
