/*
 * Checks the face warp on the GPU against models computed on the CPU. GPUFaceShapeProgram turns
 * landmarks and area strengths into a small map of displacements, and GPURemapProgram reads that
 * map to decide where in the input each output pixel samples. The first tests drive these programs
 * directly: frame size, strengths and landmarks are set before draw(), and the map or picture is
 * read back. The later ones drive the whole effect through engine parameters, where UpdateParams()
 * takes over the settings and Draw() the landmarks. The helpers at the top encode and decode map
 * texels and compute expected pictures, so that both halves are held to one format.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_base.h"
#include "vistrel/parameter_keys.h"
#include "face_shape/motion_oracle.h"
#include "synthetic_face.h"
#include "vistrel/ve_status.h"
#include "effect_fixture.h"
#include "gl_test_fixture.h"
#include "log_capture.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/effect_gpu_face_shape.h"
#include "face/face_shape_tables.h"
#include "gpu_implement/gl/program/gpu_draw_point_program.h"
#include "gpu_implement/gl/program/gpu_face_shape_program.h"
#include "gpu_implement/gl/program/gpu_remap_program.h"
#include "vistrel/i420_video_frame.h"
#include "face_landmark_texts.h"

namespace qel::video {
namespace {

using test::Face106;
using test::landmarkText;
using test::syntheticBox;
using test::syntheticFace106;

// Runs during static initialisation, before the tests start. GoogleTest takes ownership of the
// environment and deletes it; the pointer is kept only to have something to initialise.
const auto* const kContext = ::testing::AddGlobalTestEnvironment(new test::ProgramContext());

// A displacement in frame pixels. appliedDisplacement() also uses it with NaN in both fields where
// it has no reading.
struct Decoded {
    double x;
    double y;
};

// The displacement a map texel holds, as the remap reads it.
Decoded decode(const std::vector<uint8_t>& map, int w, int x, int y) {
    const auto p = test::pixelAt(map, w, x, y);
    // The first byte of a pair counts steps of 2 pixels and the second adds 255ths of a step,
    // which covers -255 to 257. Bytes 127 and 128 give 2 * (127 + 128 / 255) - 255 = 1 / 255, as
    // near to zero as the format comes.
    return {2.0 * (p[0] + p[1] / 255.0) - 255.0, 2.0 * (p[2] + p[3] / 255.0) - 255.0};
}

// Bytes of a map texel holding (dx, dy) pixels.
test::Pixel encode(double dx, double dy) {
    // A displacement of 6 gives 130.5, stored as 130 and 128, which decodes to 6.004 because half
    // of 255 is not a whole number. The input must be at least -255 and below 257, or the whole
    // part does not fit its byte.
    const double vx = (dx + 255.0) * 0.5;
    const double vy = (dy + 255.0) * 0.5;
    return {static_cast<uint8_t>(std::floor(vx)), static_cast<uint8_t>(std::lround((vx - std::floor(vx)) * 255.0)),
            static_cast<uint8_t>(std::floor(vy)), static_cast<uint8_t>(std::lround((vy - std::floor(vy)) * 255.0))};
}

// Bilinear read of an RGBA image at texture coordinate (u, v), edges clamped,
// as the GL sampler reads it.
std::array<double, 4> sampleBilinear(const std::vector<uint8_t>& rgba, int w, int h, double u, double v) {
    // Texel centres lie at half positions, so subtracting 0.5 makes a whole number mean one texel
    // exactly: with w = 4, u = 0.5 gives 1.5, an even mix of texels 1 and 2. Clamping first keeps
    // the value from going negative, so the integer cast below rounds down.
    const double x = std::clamp(u * w - 0.5, 0.0, w - 1.0);
    const double y = std::clamp(v * h - 0.5, 0.0, h - 1.0);
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    // At the last column the fraction is 0 after the clamp, so the repeated column has no weight;
    // the limit just keeps the read inside the image.
    const int x1 = std::min(x0 + 1, w - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) {
        const auto at = [&](int xx, int yy) {
            return static_cast<double>(rgba[(static_cast<size_t>(yy) * w + xx) * 4 + c]);
        };
        out[c] = (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
    }
    return out;
}

// A pattern with detail in both directions, so that a shift shows.
std::vector<uint8_t> patternRGBA(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // The ramps divide by w - 1 and h - 1, so both sides must be at least 2. The blue wave
            // stays between 28 and 228 and cannot wrap in its byte.
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2));
            p[3] = 255;
        }
    }
    return rgba;
}

// The remap's output for a map that moves every pixel by (dx, dy) frame
// pixels, computed on the CPU.
std::vector<uint8_t> expectedRemap(const std::vector<uint8_t>& input, int w, int h, double dx, double dy) {
    std::vector<uint8_t> out(input.size());
    const double crop = GPURemapProgram::kEdgeCrop;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The pixel centre goes through the crop first and the displacement is added
            // afterwards, in input pixels. A positive dx samples further to the right, so the
            // picture's content shows up further to the left.
            const double u = crop + (x + 0.5) / w * (1 - 2 * crop) + dx / w;
            const double v = crop + (y + 0.5) / h * (1 - 2 * crop) + dy / h;
            const auto s = sampleBilinear(input, w, h, u, v);
            for (int c = 0; c < 4; ++c)
                out[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>(std::lround(s[c]));
        }
    }
    return out;
}

std::vector<uint8_t> readMap(const GPUFaceShapeProgram& program, int* w, int* h) {
    const auto texture = std::dynamic_pointer_cast<GLTexture>(program.getMotionTexture());
    // An empty result means that no map was drawn, and *w and *h then keep their old values.
    // Callers therefore start them at 0 or check the result before using the sizes.
    if (!texture) return {};
    *w = texture->width;
    *h = texture->height;
    return test::readTexture(texture->id, texture->width, texture->height);
}

using FaceShapeGLTest = test::FramebufferTest;

// The table sits on the borders between divisors: by the smaller side, 539 gives 2, 540 gives 8,
// 720 gives 16 and 1080 gives 24. Remainders are dropped, so 540 / 8 = 67.5 becomes 67.
TEST_F(FaceShapeGLTest, MotionMapSizeFollowsTheSmallerSide) {
    struct Case {
        int w, h, mapW, mapH;
    } cases[] = {
        {1280, 720, 80, 45},  {640, 480, 320, 240},  {960, 540, 120, 67}, {1920, 1080, 80, 45},
        {320, 240, 160, 120}, {1000, 539, 500, 269}, {719, 900, 89, 112}, {1079, 1079, 67, 67},
    };
    // One program goes through all the sizes, so the map's texture must also follow a change of
    // size, not just the first setting.
    GPUFaceShapeProgram program;
    const std::string face = landmarkText(syntheticFace106());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const auto size = GPUFaceShapeProgram::motionMapSize(c.w, c.h);
        EXPECT_EQ(size.width, c.mapW);
        EXPECT_EQ(size.height, c.mapH);
        program.setFrameSize(c.w, c.h);
        program.updateLandmarks(test::landmarksOf(face, "", syntheticBox(), ""));
        program.draw();
        const auto texture = std::dynamic_pointer_cast<GLTexture>(program.getMotionTexture());
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width, c.mapW);
        EXPECT_EQ(texture->height, c.mapH);
    }
    // A frame too small for a map texel runs no pass.
    program.setFrameSize(3, 1);
    // The program still has its landmarks and the map of the last case. A null texture here shows
    // that the old map is not handed out for a frame that has none.
    program.draw();
    EXPECT_FALSE(program.getMotionTexture());
}

// The map agrees with the double-precision model, far texels decode to zero,
// and a second face adds to the first face's pass.
TEST_F(FaceShapeGLTest, MapHoldsTheSumOfBothFaces) {
    constexpr int kW = 320;
    constexpr int kH = 240;
    const Face106 left = test::moved(syntheticFace106(), 0.5f, 0.0f, 40.0f);
    const Face106 right = test::moved(syntheticFace106(), 0.5f, 160.0f, 40.0f);
    GPUFaceShapeProgram program;
    program.setFrameSize(kW, kH);
    for (const int area : kFaceShapeAreaList) program.setAreaIntensity(area, 100);
    program.updateLandmarks(test::landmarksOf(landmarkText(left), landmarkText(right), test::boxText(40, 50, 120, 145),
                                              test::boxText(200, 50, 280, 140)));
    ASSERT_EQ(program.warp().faceCount(), 2);
    // Checked before the comparison: with no entries for a face, both the map and the model would
    // be zero there and agree without testing anything.
    ASSERT_GT(program.warp().entries(0).count, 0);
    ASSERT_GT(program.warp().entries(1).count, 0);
    program.draw();
    int mw = 0;
    int mh = 0;
    const std::vector<uint8_t> map = readMap(program, &mw, &mh);
    ASSERT_EQ(mw, 160);
    ASSERT_EQ(mh, 120);

    double worst = 0.0;
    double largestA = 0.0;
    double largestB = 0.0;
    for (int y = 0; y < mh; ++y) {
        for (int x = 0; x < mw; ++x) {
            // The centre of the texel in frame pixels, since the shader evaluates a texel at its
            // centre: with 160 texels over 320 pixels, texel 0 stands for position 1.0.
            const double px = (x + 0.5) / mw * kW;
            const double py = (y + 0.5) / mh * kH;
            const auto a = face_shape_test::motionAt(program.warp(), 0, px, py, true);
            const auto b = face_shape_test::motionAt(program.warp(), 1, px, py, true);
            const Decoded d = decode(map, mw, x, y);
            // The model is asked for each face alone and the results are added, which is what
            // blending the second pass onto the first must give.
            worst = std::max({worst, std::fabs(d.x - (a.x + b.x)), std::fabs(d.y - (a.y + b.y))});
            largestA = std::max({largestA, std::fabs(a.x), std::fabs(a.y)});
            largestB = std::max({largestB, std::fabs(b.x), std::fabs(b.y)});
        }
    }
    // A step of the low byte is 2 / 255, about 0.008 pixel, so rounding alone stays far below this
    // bound.
    EXPECT_LT(worst, 0.05);
    // Each face moves its half by pixels, so a lost pass would show.
    EXPECT_GT(largestA, 1.0);
    EXPECT_GT(largestB, 1.0);

    // A corner no entry reaches: bytes 127 and 127.5 rounded, about zero.
    const auto corner = test::pixelAt(map, mw, mw - 1, mh - 1);
    EXPECT_EQ(corner[0], 127);
    EXPECT_EQ(corner[2], 127);
    EXPECT_NEAR(corner[1], 127.5, 0.5);
    EXPECT_NEAR(corner[3], 127.5, 0.5);
    const Decoded zero = decode(map, mw, mw - 1, mh - 1);
    // Zero lies between two codes: a low byte of 127 decodes to -1 / 255 and 128 to +1 / 255. The
    // added 1e-9 absorbs rounding in the double arithmetic.
    EXPECT_LE(std::fabs(zero.x), 1.0 / 255 + 1e-9);
    EXPECT_LE(std::fabs(zero.y), 1.0 / 255 + 1e-9);
}

TEST_F(FaceShapeGLTest, FaceWithCoincidentPupilsRunsNoPass) {
    Face106 face = syntheticFace106();
    // The pupils are points 104 and 105. Putting them on one spot makes their distance, by which
    // the warp scales its reach, zero.
    face[105] = face[104];
    GPUFaceShapeProgram program;
    program.setFrameSize(320, 240);
    program.updateLandmarks(test::landmarksOf(landmarkText(syntheticFace106()), "", syntheticBox(), ""));
    program.draw();
    // A good face is drawn first so that a map exists; the null texture at the end then proves
    // that the bad face removed it.
    ASSERT_TRUE(program.getMotionTexture());
    program.updateLandmarks(test::landmarksOf(landmarkText(face), "", syntheticBox(), ""));
    program.draw();
    EXPECT_FALSE(program.getMotionTexture());
}

TEST_F(FaceShapeGLTest, RemapCropsAndShiftsBySampledDisplacement) {
    constexpr int kW = 100;
    constexpr int kH = 80;
    const std::vector<uint8_t> input = patternRGBA(kW, kH);
    const auto inputTexture = test::makeTexture(input, kW, kH);
    auto out = fbo(kW, kH);
    GPURemapProgram remap;
    remap.setSize(kW, kH);
    struct Case {
        const char* name;
        bool map;
        double dx;
        double dy;
    } cases[] = {
        {"copy_with_crop", false, 0, 0},
        {"zero_map", true, 0, 0},
        {"right_and_up", true, 6, -4},
        {"fraction", true, -2.5, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Pixel texel = encode(c.dx, c.dy);
        std::vector<uint8_t> mapBytes;
        // The 48 texels are equal, so wherever the remap reads the map, and however it filters it,
        // the displacement is the same and one number describes the whole picture.
        for (int i = 0; i < 8 * 6; ++i) mapBytes.insert(mapBytes.end(), texel.begin(), texel.end());
        const auto mapTexture = test::makeTexture(mapBytes, 8, 6);
        if (c.map) {
            remap.setInputAndMapTex(inputTexture, mapTexture);
        } else {
            // This path gives the remap no map at all. The zero_map case differs from it by the
            // format's nearest value to zero, 1 / 255 pixel per axis.
            remap.setInputTex(inputTexture);
        }
        out->bindFrameBuffer();
        remap.draw();
        out->unbindFrameBuffer();
        const std::vector<uint8_t> mapped = {texel.begin(), texel.end()};
        // The expectation uses the decoded bytes, not the numbers in the table, because encoding
        // rounds them: -2.5 is stored as 126 and 64 and reads back as about -2.498.
        const Decoded d = c.map ? decode(mapped, 1, 0, 0) : Decoded{0, 0};
        EXPECT_TRUE(test::imagesNear(expectedRemap(input, kW, kH, d.x, d.y), test::readBack(*out), kW, kH, 1));
    }
}

// A float texture whose texels hold their own texture coordinate (red, green),
// filtered linearly: what the remap reads from it is where it sampled.
std::shared_ptr<GLTexture> coordinateTexture(int w, int h) {
    std::vector<float> uv(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The values grow linearly from texel to texel, so linear filtering returns the
            // sampled coordinate itself: with w = 4, halfway between 0.125 and 0.375 it reads
            // 0.25.
            uv[(static_cast<size_t>(y) * w + x) * 2] = (x + 0.5f) / w;
            uv[(static_cast<size_t>(y) * w + x) * 2 + 1] = (y + 0.5f) / h;
        }
    }
    // A new texture filters linearly with clamped edges.
    auto texture = std::make_shared<GLTexture>();
    // The storage is allocated by a direct GL call below, so the object has to be told its size by
    // hand.
    texture->width = w;
    texture->height = h;
    glBindTexture(GL_TEXTURE_2D, texture->id);
    // Float storage is needed for the precision: 8-bit channels would resolve a coordinate to 1 /
    // 255, about 5 pixels in a frame 1280 wide.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, w, h, 0, GL_RG, GL_FLOAT, uv.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// The displacement the remap applies at every output pixel of a w x h frame,
// read back through a coordinate texture, with the input position it applies
// to (the output pixel through the crop); NaN where the reading lands within a
// texel of the texture's edge (its clamped border says nothing there).
// The texture coordinate of the input that output pixel x of n shows before
// any displacement.
double croppedAt(int x, int n) {
    // Multiplied by a size, the result is a position in a grid of that size. Callers use the
    // frame's size to get input pixels and the map's size to get map texels.
    return GPURemapProgram::kEdgeCrop + (x + 0.5) / n * (1 - 2 * GPURemapProgram::kEdgeCrop);
}

// Draws the remap into a float framebuffer of its own with the coordinate texture as input, then
// subtracts the cropped position from each coordinate read. The remap keeps the size, textures and
// entries set here, and framebuffer 0 is left bound with a w x h viewport.
std::vector<Decoded> appliedDisplacement(GPURemapProgram& remap, const std::shared_ptr<TextureBase>& map,
                                         const std::vector<GPUFaceShapeProgram::FineEntry>& fine, int w, int h) {
    const auto coords = coordinateTexture(w, h);
    GLuint target = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    // A 32-bit float colour attachment is not renderable in every GL implementation, so
    // completeness is checked. The function returns a value, so ASSERT cannot be used.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, w, h);
    remap.setSize(w, h);
    remap.setInputAndMapTex(coords, map);
    remap.setFineEntries(fine);
    remap.draw();
    std::vector<float> sampled(static_cast<size_t>(w) * h * 4);
    // Must come before framebuffer 0 is bound, because it reads from the framebuffer bound at the
    // time. The first row read is the first texture row, matching v growing with y.
    glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, sampled.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);

    std::vector<Decoded> applied(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const double su = sampled[i * 4];
            const double sv = sampled[i * 4 + 1];
            const bool inside = su > 1.0 / w && su < 1 - 1.0 / w && sv > 1.0 / h && sv < 1 - 1.0 / h;
            // The difference is a fraction of the frame, and the frame's size turns it into
            // pixels: 0.005 of a width of 1280 is 6.4.
            applied[i] = inside ? Decoded{(su - croppedAt(x, w)) * w, (sv - croppedAt(y, h)) * h} : Decoded{NAN, NAN};
        }
    }
    return applied;
}

// At 720p a map texel spans 16 pixels and the face areas at full strength move
// the face by tens of pixels, across many high-byte steps of the encoding.
// The displacement the remap applies at each output pixel (read back through
// a coordinate texture) must be the bilinear blend of the decoded texels, with
// no step between neighbouring pixels.
TEST_F(FaceShapeGLTest, RemapBlendsDecodedTexelsWithoutSeamsAt720p) {
    constexpr int kW = 1280;
    constexpr int kH = 720;
    GPUFaceShapeProgram program;
    program.setFrameSize(kW, kH);
    // Areas from kEyeEnlarge upwards stay off and the remap below gets an empty list of fine
    // entries, so what it applies comes from the map alone.
    for (const int area : kFaceShapeAreaList) program.setAreaIntensity(area, area < kEyeEnlarge ? 100 : 0);
    program.updateLandmarks(test::landmarksOf(landmarkText(test::moved(syntheticFace106(), 3.0f, 170.0f, 0.0f)), "",
                                              test::boxText(410, 60, 890, 630), ""));
    program.draw();
    int mw = 0;
    int mh = 0;
    const std::vector<uint8_t> map = readMap(program, &mw, &mh);
    ASSERT_EQ(mw, 80);
    ASSERT_EQ(mh, 45);

    GPURemapProgram remap;
    const std::vector<Decoded> applied = appliedDisplacement(remap, program.getMotionTexture(), {}, kW, kH);
    const auto texel = [&](int x, int y) {
        // Indices outside the map repeat its edge texels, as a sampler with clamped edges does.
        return decode(map, mw, std::clamp(x, 0, mw - 1), std::clamp(y, 0, mh - 1));
    };
    double worstError = 0.0;
    double largest = 0.0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const size_t i = static_cast<size_t>(y) * kW + x;
            if (std::isnan(applied[i].x)) continue;
            // The same crop as for the frame, scaled to the map. Subtracting 0.5 makes a whole
            // number mean the centre of a texel, and the fraction is then the weight of the next
            // one.
            const double mx = croppedAt(x, kW) * mw - 0.5;
            const double my = croppedAt(y, kH) * mh - 0.5;
            const int x0 = static_cast<int>(std::floor(mx));
            const int y0 = static_cast<int>(std::floor(my));
            const double fx = mx - x0;
            const double fy = my - y0;
            // The member pointer lets both axes go through one formula with the same four weights.
            const auto blend = [&](double Decoded::*axis) {
                return ((texel(x0, y0).*axis) * (1 - fx) + (texel(x0 + 1, y0).*axis) * fx) * (1 - fy) +
                       ((texel(x0, y0 + 1).*axis) * (1 - fx) + (texel(x0 + 1, y0 + 1).*axis) * fx) * fy;
            };
            const Decoded expected{blend(&Decoded::x), blend(&Decoded::y)};
            worstError =
                std::max({worstError, std::fabs(applied[i].x - expected.x), std::fabs(applied[i].y - expected.y)});
            largest = std::max({largest, std::fabs(expected.x), std::fabs(expected.y)});
        }
    }
    // One step of the high byte is 2 pixels, so a displacement above 4 lies more than two steps
    // from zero.
    EXPECT_GT(largest, 4.0) << "the map crosses several high-byte steps";
    EXPECT_LT(worstError, 0.1);
    double worstStep = 0.0;
    // Starts at 1 because each pixel is compared with its left and upper neighbour, which covers
    // each neighbouring pair once. A high byte read one step off would show as a jump of 2 pixels.
    for (int y = 1; y < kH; ++y) {
        for (int x = 1; x < kW; ++x) {
            const size_t i = static_cast<size_t>(y) * kW + x;
            if (std::isnan(applied[i].x) || std::isnan(applied[i - 1].x) || std::isnan(applied[i - kW].x)) continue;
            worstStep = std::max(
                {worstStep, std::fabs(applied[i].x - applied[i - 1].x), std::fabs(applied[i].y - applied[i - 1].y),
                 std::fabs(applied[i].x - applied[i - kW].x), std::fabs(applied[i].y - applied[i - kW].y)});
        }
    }
    EXPECT_LT(worstStep, 1.0);
}

// Big eyes on a real face in a 1080p frame: its eyes span 35 pixels, under two
// map texels, so the remap evaluates the eye entries itself at every pixel.
// What it applies is the model's displacement, not the map's blur of it.
TEST_F(FaceShapeGLTest, RemapDrawsTheEyeEntriesAtFullResolution) {
    constexpr int kW = 1920;
    constexpr int kH = 1080;
    const Face106 face = test::portraitFace720();
    GPUFaceShapeProgram program;
    program.setFrameSize(kW, kH);
    program.setStyle(3, 0);
    // With style intensity 0 and every other area at 0, the eye entries are the only source of
    // movement.
    for (const int area : kFaceShapeAreaList) program.setAreaIntensity(area, area == kEyeEnlarge ? 100 : 0);
    program.updateLandmarks(test::landmarksOf(landmarkText(face), "", "", ""));
    program.draw();
    ASSERT_EQ(program.fineEntries().size(), 2u);
    GPURemapProgram remap(GPURemapProgram::Variant::kFineEntries);
    const std::vector<Decoded> applied =
        appliedDisplacement(remap, program.getMotionTexture(), program.fineEntries(), kW, kH);
    double worst = 0.0;
    double largest = 0.0;
    // The window lies around the eyes and far from the frame's edge, so it meets no NaN reading.
    // That matters because std::max as used here would pass over a NaN without a sign.
    for (int y = 150; y < 280; ++y) {
        for (int x = 600; x < 820; ++x) {
            const Decoded& d = applied[static_cast<size_t>(y) * kW + x];
            const auto m = face_shape_test::motionAt(program.warp(), 0, croppedAt(x, kW) * kW, croppedAt(y, kH) * kH);
            worst = std::max({worst, std::fabs(d.x - m.x), std::fabs(d.y - m.y)});
            largest = std::max({largest, std::fabs(m.x), std::fabs(m.y)});
        }
    }
    EXPECT_GT(largest, 2.0);
    EXPECT_LT(worst, 0.05);
}

// The eye entries are drawn per group of entries whose reach meets: one
// group per eye, and one for two faces whose eyes touch. Past its box an entry
// moves nothing, also when turned with its face and weighted unevenly.
TEST(FaceShapeFineEntries, GroupPerEyeAndBoxesHoldAllTheyMove) {
    using Entry = GPUFaceShapeProgram::FineEntry;
    // The direction (0.8, 0.6) has length 1, so it turns an entry without stretching it. At a
    // pupil distance of 100, c = 0.3 reaches 30 pixels: eyes 40 pixels apart meet, while those 200
    // apart with c = 0.2 or 0.36 do not.
    const auto eye = [](float x, float y, int face, float ratioY, float c) {
        return Entry{x, y, 1.0f, ratioY, 0.1f, 0.2f, c, -3.0f, 100.0f, 0.8f, 0.6f, face};
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<size_t> groupSizes;
    } cases[] = {
        {"two_eyes_two_entries_each",
         {eye(300, 200, 0, 1.0f, 0.2f), eye(300, 200, 0, 1.5f, 0.36f), eye(500, 200, 0, 1.0f, 0.2f),
          eye(500, 200, 0, 1.5f, 0.36f)},
         {2, 2}},
        {"eyes_of_two_faces_touching", {eye(300, 200, 0, 1.0f, 0.3f), eye(340, 200, 1, 1.0f, 0.3f)}, {2}},
        {"far_apart_faces", {eye(100, 100, 0, 1.0f, 0.3f), eye(900, 600, 1, 1.0f, 0.3f)}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto groups = GPURemapProgram::fineGroups(c.entries);
        std::vector<size_t> sizes;
        size_t total = 0;
        for (const auto& g : groups) {
            sizes.push_back(g.size());
            total += g.size();
        }
        // The order of the groups does not matter to the test, so their sizes are sorted; the
        // expected lists have to be in ascending order too.
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, c.groupSizes);
        // Together with the sizes, this shows that no entry was dropped or counted in two groups.
        EXPECT_EQ(total, c.entries.size());
        for (const Entry& e : c.entries) {
            // The weighted distance, in pupil distances, of points on a ring
            // just outside the box: never inside the fall-off's last break point.
            const auto box = GPURemapProgram::reachBox(e);
            double nearest = 1e9;
            // 720 directions, half a degree apart, go once around the entry. Offsets are measured
            // from the middle of the box, which the entry's centre is taken to be.
            for (int i = 0; i < 720; ++i) {
                const double t = i * M_PI / 360.0;
                // A point of the box's outline, pushed half a pixel out.
                const double ux = std::cos(t);
                const double uy = std::sin(t);
                const double sx = (box[2] - box[0]) / 2 + 0.5;
                const double sy = (box[3] - box[1]) / 2 + 0.5;
                // Stretches the direction until it meets the first side of the enlarged box, hence
                // the smaller of the two factors. For a horizontal direction uy is 0, the 1e-9
                // floor makes the second factor huge and sx wins.
                const double k = std::min(sx / std::max(std::fabs(ux), 1e-9), sy / std::max(std::fabs(uy), 1e-9));
                const double dx = ux * k;
                const double dy = uy * k;
                // Turns the offset into the entry's own axes before weighting, because the two
                // ratios apply along and across the face, not along the frame's axes.
                const double along = (dx * e.dirX + dy * e.dirY) * e.ratioX;
                const double across = (dy * e.dirX - dx * e.dirY) * e.ratioY;
                nearest = std::min(nearest, std::hypot(along, across) / e.pupilDist);
            }
            // The two bounds hold the box from both sides. With c = 0.3 and a pupil distance of
            // 100, the closest point outside it must have a weighted distance between 30 and 35
            // pixels: nearer would cut off movement, further would draw pixels for nothing.
            EXPECT_GT(nearest, e.c);
            EXPECT_LT(nearest, e.c + 0.05) << "the box is no wider than its ellipse needs";
        }
    }
}

// The effect draws the eye entries per eye over the rectangle they reach: at
// 720p with two faces whose eyes come close, its picture is the one a single
// pass with every entry at every pixel gives.
TEST_F(FaceShapeGLTest, EffectDrawsTheEyesAsOnePassOverTheFrameWould) {
    constexpr int kW = 1280;
    constexpr int kH = 720;
    IEngineBase engine;
    EffectGPUFaceShape effect;
    effect.engine = &engine;
    engine.SetParameter(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kEnable, VEValue(true));
    engine.SetParameter(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kStyle, VEValue(0));
    engine.SetParameter(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kIntensity, VEValue(70));
    for (const int area : {kFaceSlim, kEyeEnlarge}) {
        engine.SetParameter(keys::face_shape_area::kGroup, std::to_string(area), VEValue::makePair(area, 100));
    }
    const Face106 face = test::portraitFace720();
    engine.SetParameter(keys::algorithm::kGroup, "face0", VEValue(landmarkText(face)));
    engine.SetParameter(keys::algorithm::kGroup, "face1",
                        VEValue(landmarkText(test::moved(face, 1.0f, 170.0f, 20.0f))));
    // Settings stored in the engine reach the effect's programs here, so this follows the
    // SetParameter calls for style and areas and precedes Draw().
    effect.UpdateParams();
    const std::vector<uint8_t> input = patternRGBA(kW, kH);
    const auto inputTexture = test::makeTexture(input, kW, kH);
    effect.SetInputTexture(inputTexture);
    effect.SetOutputFBO(fbo(kW, kH));
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    // The landmarks travel with the frame. They are built from what the engine holds at this
    // moment, so face0 and face1 must be stored first.
    frame->SetAttachment(kMetaFaceLandmarks, readStoredFaceLandmarks(engine));
    ASSERT_EQ(effect.Draw(frame), kVeOk);
    const std::vector<uint8_t> drawn = test::readBack(*effect.GetOutputFBO());
    const auto& fine = effect.faceShapeProgram()->fineEntries();
    ASSERT_EQ(effect.faceShapeProgram()->warp().faceCount(), 2);
    ASSERT_EQ(fine.size(), 4u) << "both eyes of both faces";
    // Four eyes give four groups, or three when the inner eyes of the two faces meet. Fewer would
    // mean that separate eyes were joined.
    ASSERT_GE(GPURemapProgram::fineGroups(fine).size(), 3u) << "drawn per eye, or per touching pair";

    auto out = fbo(kW, kH);  // first: making its texture rebinds the active unit
    GPURemapProgram whole(GPURemapProgram::Variant::kFineEntries);
    whole.setSize(kW, kH);
    // The reference takes the map and the entries the effect has just drawn with, so a difference
    // can come only from how the entries were split into rectangles.
    whole.setInputAndMapTex(inputTexture, effect.faceShapeProgram()->getMotionTexture());
    whole.setFineEntries(fine);
    drawPass(whole, *out);
    const std::vector<uint8_t> expected = test::readBack(*out);
    EXPECT_TRUE(test::imagesNear(expected, drawn, kW, kH, 1));
    int moved = 0;
    for (size_t i = 0; i < input.size(); ++i) moved = std::max(moved, std::abs(input[i] - expected[i]));
    EXPECT_GT(moved, 20) << "the faces moved";
}

// The remap drawn only where the map moves pixels, over the map's zero read
// from one texel for the rest, gives the picture of the remap over the whole
// frame, for one face, two and one past the frame's edge.
TEST_F(FaceShapeGLTest, RemapAroundTheFacesGivesTheWholeFramesPicture) {
    constexpr int kW = 320;
    constexpr int kH = 240;
    const Face106 face = test::portraitFace720();
    struct Case {
        const char* name;
        std::vector<Face106> faces;
    };
    const Case cases[] = {
        {"one_face", {test::moved(face, 0.3f, -50.0f, 40.0f)}},
        {"two_faces", {test::moved(face, 0.25f, -140.0f, 30.0f), test::moved(face, 0.25f, 0.0f, 100.0f)}},
        {"past_the_right_edge", {test::moved(face, 0.3f, 85.0f, 40.0f)}},
    };
    const std::vector<uint8_t> input = patternRGBA(kW, kH);
    const auto inputTexture = test::makeTexture(input, kW, kH);
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> drawn[2];
        std::optional<std::array<int, 4>> area;
        // Each run gets a new engine and effect, so nothing carries over from the limited run to
        // the full one. The frame is shared, and its landmarks are attached anew each time.
        for (const bool limit : {true, false}) {
            IEngineBase engine;
            EffectGPUFaceShape effect;
            effect.engine = &engine;
            effect.limitToFaces = limit;
            engine.SetParameter(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kEnable, VEValue(true));
            engine.SetParameter(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kStyle, VEValue(0));
            engine.SetParameter(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kIntensity, VEValue(100));
            for (size_t i = 0; i < c.faces.size(); ++i) {
                engine.SetParameter(keys::algorithm::kGroup, i == 0 ? "face0" : "face1",
                                    VEValue(landmarkText(c.faces[i])));
            }
            effect.UpdateParams();
            effect.SetInputTexture(inputTexture);
            effect.SetOutputFBO(fbo(kW, kH));
            frame->SetAttachment(kMetaFaceLandmarks, readStoredFaceLandmarks(engine));
            ASSERT_EQ(effect.Draw(frame), kVeOk);
            drawn[limit ? 0 : 1] = test::readBack(*effect.GetOutputFBO());
            if (limit) area = effect.movedArea;
            if (!limit) {
                EXPECT_FALSE(effect.movedArea.has_value());
            }
        }
        ASSERT_TRUE(area.has_value());
        // The area is x, y, width and height. For the face past the right edge, x plus width must
        // equal the frame's width: the area is cut at the edge but still reaches it.
        const auto& r = *area;
        EXPECT_GT(r[2] * r[3], 0);
        EXPECT_LT(r[2] * r[3], kW * kH / 2) << "most of the frame only cropped";
        if (std::string_view(c.name) == "past_the_right_edge") {
            EXPECT_EQ(r[0] + r[2], kW);
        }
        // The tolerance is 0, so even the map's 1 / 255 pixel offset from zero has to be the same
        // inside the area and outside it, or its border could show.
        EXPECT_TRUE(test::imagesNear(drawn[1], drawn[0], kW, kH, 0));
        int moved = 0;
        for (size_t i = 0; i < input.size(); ++i) moved = std::max(moved, std::abs(input[i] - drawn[1][i]));
        EXPECT_GT(moved, 20);
    }
}

// Every area at full strength, alone, and the strongest style on a real face
// at 720p and 1080p: between neighbouring output pixels the remap's
// displacement (a bilinear blend of the decoded texels, as checked above)
// changes by at most the step between neighbouring texels over the divisor.
TEST_F(FaceShapeGLTest, EveryAreaAtFullStrengthWarpsSmoothlyOnARealFace) {
    struct Size {
        int w, h;
        float scale;
    } sizes[] = {{1280, 720, 1.0f}, {1920, 1080, 1.5f}};
    // The value 0 is added to the list as a marker for the style setting and is not passed on as
    // an area.
    std::vector<int> settings(kFaceShapeAreaList.begin(), kFaceShapeAreaList.end());
    settings.push_back(0);  // style 0 at 100 over the default areas
    for (const Size& size : sizes) {
        const Face106 face = test::moved(test::portraitFace720(), size.scale, 0.0f, 0.0f);
        for (const int area : settings) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " area " << area);
            GPUFaceShapeProgram program;
            program.setFrameSize(size.w, size.h);
            if (area == 0) {
                program.setStyle(0, 100);
            } else {
                // Sets the other areas to 0 explicitly, so that the movement measured belongs to
                // one area.
                program.setStyle(3, 0);
                for (const int other : kFaceShapeAreaList) program.setAreaIntensity(other, other == area ? 100 : 0);
            }
            const auto box = [&](float v) { return static_cast<int>(v * size.scale); };
            program.updateLandmarks(
                test::landmarksOf(landmarkText(face), "", test::boxText(box(610), box(160), box(820), box(370)), ""));
            program.draw();
            int mw = 0;
            int mh = 0;
            const std::vector<uint8_t> map = readMap(program, &mw, &mh);
            ASSERT_FALSE(map.empty());
            // The number of frame pixels per texel: 1280 / 80 = 16 and 1920 / 80 = 24. Texels that
            // differ by 8 pixels then change the displacement by 0.5 per output pixel at 720p.
            const double divisor = static_cast<double>(size.w) / mw;
            double step = 0.0;
            double largest = 0.0;
            for (int y = 0; y < mh; ++y) {
                for (int x = 0; x < mw; ++x) {
                    const Decoded d = decode(map, mw, x, y);
                    largest = std::max({largest, std::fabs(d.x), std::fabs(d.y)});
                    if (x > 0) {
                        const Decoded l = decode(map, mw, x - 1, y);
                        step = std::max({step, std::fabs(d.x - l.x), std::fabs(d.y - l.y)});
                    }
                    if (y > 0) {
                        const Decoded u = decode(map, mw, x, y - 1);
                        step = std::max({step, std::fabs(d.x - u.x), std::fabs(d.y - u.y)});
                    }
                }
            }
            // Only slimming and the full style must move the face far; the other areas are held to
            // the smoothness bound alone.
            if (area == 0 || area == kFaceSlim) {
                EXPECT_GT(largest, 10.0) << "slimming moves the jaw by pixels";
            }
            // Sampling positions advance by about one input pixel per output pixel. A displacement
            // that falls by as much would make neighbours read the same spot, and beyond that the
            // picture would fold over.
            EXPECT_LT(step / divisor, 1.0);
        }
    }
}

TEST_F(FaceShapeGLTest, PointsLandWhereTheirFractionsSay) {
    struct SizeCase {
        int w, h;
        float size;
    } sizes[] = {{1280, 720, 2.0f}, {1920, 1080, 3.0f}, {721, 721, 3.0f}, {320, 240, 2.0f}};
    GPUDrawPointProgram points;
    for (const SizeCase& c : sizes) {
        // 1280 x 720 gives 2 but 721 x 721 gives 3, so the longer side does not decide the dot's
        // size; the step comes just above 720.
        points.setSize(c.w, c.h);
        EXPECT_EQ(points.pointSize, c.size) << c.w << "x" << c.h;
    }

    constexpr int kW = 64;
    constexpr int kH = 48;
    auto out = fbo(kW, kH);
    out->bindFrameBuffer();
    glClearColor(1.f, 0.f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Without points nothing is drawn and no state changes.
    GLint programBefore = -1;
    // Starts from no program, so that any program bound by the empty draw would show in the query.
    // The variable starts at -1 so that a query that wrote nothing could not pass for 0.
    glUseProgram(0);
    points.setPoints({}, 0.f, 1.f, 0.f);
    points.draw();
    glGetIntegerv(GL_CURRENT_PROGRAM, &programBefore);
    EXPECT_EQ(programBefore, 0);
    EXPECT_FALSE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
    const std::vector<uint8_t> untouched = test::readBack(*out);
    for (size_t i = 0; i < untouched.size(); i += 4) ASSERT_EQ(untouched[i + 1], 0) << i / 4;

    // In a 64 x 48 frame these are (16, 24) and (48, 12), corners between pixels. A 2-pixel dot at
    // x = 16 covers columns 15 and 16, whose centres 15.5 and 16.5 average to exactly 16.
    const GPUDrawPointProgram::Point list[] = {{0.25f, 0.5f}, {0.75f, 0.25f}};
    points.setSize(kW, kH);
    points.setPoints(list, 0.f, 1.f, 0.f);
    out->bindFrameBuffer();
    points.draw();
    out->unbindFrameBuffer();
    EXPECT_FALSE(glIsEnabled(GL_PROGRAM_POINT_SIZE));
    const std::vector<uint8_t> drawn = test::readBack(*out);
    for (const auto& p : list) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const auto px = test::pixelAt(drawn, kW, x, y);
                // Only pure green within 8 pixels of the point counts, which keeps the other dot,
                // 32 columns away, out of the average.
                if (px[1] == 255 && px[0] == 0 && std::fabs(x - p.x * kW) < 8 && std::fabs(y - p.y * kH) < 8) {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }
            }
        }
        ASSERT_EQ(n, 4) << "a 2-pixel dot";
        EXPECT_NEAR(sx / n, p.x * kW, 0.01);
        EXPECT_NEAR(sy / n, p.y * kH, 0.01);
    }
    int green = 0;
    for (size_t i = 0; i < drawn.size(); i += 4) green += drawn[i + 1] == 255 ? 1 : 0;
    // Two dots of four pixels each over the whole frame, so a stray dot outside the windows above
    // would be noticed.
    EXPECT_EQ(green, 8) << "the dots overwrite, nothing else changes";
}

// The effect driven through its settings, as the render engine drives it.
class FaceShapeEffectTest : public test::EffectTest<EffectGPUFaceShape> {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, and effect_ may not
        // be usable after it.
        if (HasFatalFailure()) return;
        input_ = patternRGBA(kW, kH);
        effect_->SetInputTexture(test::makeTexture(input_, kW, kH));
        effect_->SetOutputFBO(fbo(kW, kH));
    }
    // Stores the setting in the engine; the tests call UpdateParams() afterwards to make it count.
    void setArea(int area, int strength) {
        set(keys::face_shape_area::kGroup, std::to_string(area), VEValue::makePair(area, strength));
    }
    // Needs no UpdateParams(): the tests below set a face after enable() and the next Draw() uses
    // it.
    void setFace(const std::string& face, const std::string& box, bool covered = false) {
        set(keys::algorithm::kGroup, "face0", VEValue(face));
        set(keys::algorithm::kGroup, "box0", VEValue(box));
        set(keys::algorithm::kGroup, "face_covered0", VEValue(covered));
    }
    // Also applies any settings stored before it, since it ends with UpdateParams().
    void enable() {
        set(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kEnable, VEValue(true));
        effect_->UpdateParams();
    }

    static constexpr int kW = 320;
    static constexpr int kH = 240;
    std::vector<uint8_t> input_;
};

TEST_F(FaceShapeEffectTest, DrawResultsAndTheCropWithoutAFace) {
    // A null frame is refused even while the effect is disabled, and a valid frame gives
    // kVeNotReady until enable() has run.
    EXPECT_EQ(effect_->Draw(nullptr), kVeBadArgument);
    EXPECT_EQ(effect_->Draw(frame_), kVeNotReady);
    enable();
    ASSERT_EQ(effect_->Draw(frame_), kVeOk);
    EXPECT_TRUE(
        test::imagesNear(expectedRemap(input_, kW, kH, 0, 0), test::readBack(*effect_->GetOutputFBO()), kW, kH, 1));
    // Without input the landmarks are still read.
    setFace(landmarkText(syntheticFace106()), syntheticBox());
    effect_->SetInputTexture(nullptr);
    // Drawing fails for lack of an input, yet the face count is 1 afterwards, so the landmarks
    // must be read before the textures are checked.
    EXPECT_EQ(effect_->Draw(frame_), kVeNotInitialized);
    EXPECT_EQ(effect_->faceShapeProgram()->warp().faceCount(), 1);
}

TEST_F(FaceShapeEffectTest, OptionsReachTheProgram) {
    // A reference to the program's live state, so each check below sees the result of the latest
    // UpdateParams().
    const FaceShapeWarpBuilder& warp = effect_->faceShapeProgram()->warp();
    // Style without intensity: level 0, the presets add nothing.
    set(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kStyle, VEValue(0));
    setArea(kEyeEnlarge, 60);
    effect_->UpdateParams();
    EXPECT_EQ(warp.appliedIntensity(kEyeEnlarge), 60.0f);
    set(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kIntensity, VEValue(50));
    effect_->UpdateParams();
    // The style adds to the area's own strength: at intensity 50 it contributes 25 to the 60 set
    // above.
    EXPECT_EQ(warp.appliedIntensity(kEyeEnlarge), 85.0f);
    setArea(kEyeEnlarge, 0);
    effect_->UpdateParams();
    // An explicit strength of 0 switches the area off even though the style is still at 50 and
    // would otherwise add to it.
    EXPECT_FALSE(warp.isActive(kEyeEnlarge));
    // Only int pairs count; the pair's key names the area.
    set(keys::face_shape_area::kGroup, "102", VEValue(40));
    set(keys::face_shape_area::kGroup, "103", VEValue::makePair(kChin, 20));
    effect_->UpdateParams();
    EXPECT_FALSE(warp.isActive(kFaceContour));
    EXPECT_TRUE(warp.isActive(kChin));

    set(keys::face_shape_custom::kGroup, "eye_custom_factor", VEValue(2.0f));
    effect_->UpdateParams();
    EXPECT_EQ(faceShapeCustomFactor(kPartEyeScale), 2.0f);
    EXPECT_EQ(faceShapeCustomFactor(kPartEyeRound), 2.0f);
    EXPECT_EQ(faceShapeCustomFactor(kPartFaceScale), 1.0f);
    // The factor is set through a free function and belongs to no effect object, so it is put back
    // to 1 here; left at 2 it would enlarge the eyes in tests that run later in the process.
    setFaceShapeCustomFactor(kCustomEye, 1.0f);
}

// "enable" alone leaves every default area at strength 0: the effect only
// crops, and says why once; a style makes it shape and the warning stops.
TEST_F(FaceShapeEffectTest, EnablingWithNothingToShapeSaysSo) {
    const char* const kWhy = "enabled without a \"style\" or an area strength";
    // Created before enable(), because that call already runs UpdateParams(), where the warning is
    // logged. The second UpdateParams() then shows that it is not repeated.
    test::LogCapture log(true);
    enable();
    effect_->UpdateParams();
    EXPECT_EQ(log.count(kWhy), 1u);
    setFace(landmarkText(syntheticFace106()), syntheticBox());
    ASSERT_EQ(effect_->Draw(frame_), kVeOk);
    EXPECT_TRUE(
        test::imagesNear(expectedRemap(input_, kW, kH, 0, 0), test::readBack(*effect_->GetOutputFBO()), kW, kH, 1));

    set(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kStyle, VEValue(0));
    set(keys::face_shape_beauty::kGroup, keys::face_shape_beauty::kIntensity, VEValue(70));
    effect_->UpdateParams();
    EXPECT_TRUE(effect_->faceShapeProgram()->warp().shapesAnything());
    EXPECT_EQ(log.count(kWhy), 1u);
}

TEST_F(FaceShapeEffectTest, CoveredFaceIsNotWarpedAndShowsNoDots) {
    enable();
    set(keys::debug::kGroup, keys::debug::kShowLandmark, VEValue(true));
    effect_->UpdateParams();
    setFace(landmarkText(syntheticFace106()), syntheticBox(), true);
    ASSERT_EQ(effect_->Draw(frame_), kVeOk);
    EXPECT_EQ(effect_->faceShapeProgram()->warp().faceCount(), 0);
    std::vector<GPUDrawPointProgram::Point> dots;
    // The dots are switched on, so it is the covered flag that keeps them away. The picture check
    // below confirms it: green dots would differ from the plain crop by more than 1.
    EXPECT_FALSE(effect_->collectLandmarkPoints(dots));
    EXPECT_TRUE(
        test::imagesNear(expectedRemap(input_, kW, kH, 0, 0), test::readBack(*effect_->GetOutputFBO()), kW, kH, 1));
}

TEST_F(FaceShapeEffectTest, DebugDotsCoverEveryPointOfTheText) {
    enable();
    set(keys::debug::kGroup, keys::debug::kShowLandmark, VEValue(true));
    effect_->UpdateParams();
    // 280 points: the 106-point face, then 174 more on a line.
    std::string text = landmarkText(syntheticFace106());
    // Adds x from 20 to 193 at y = 230, so the last point, index 279, is (193, 230). The trailing
    // space separates each pair from the next.
    for (int i = 0; i < 174; ++i) text.append(std::to_string(20 + i)).append(" 230 ");
    setFace(text, syntheticBox());
    ASSERT_EQ(effect_->Draw(frame_), kVeOk);
    std::vector<GPUDrawPointProgram::Point> dots;
    ASSERT_TRUE(effect_->collectLandmarkPoints(dots));
    ASSERT_EQ(dots.size(), 280u);
    // Dots are fractions of the frame, so point 104 at (121, 85) becomes 121 / 320 and 85 / 240.
    EXPECT_FLOAT_EQ(dots[104].x, 121.0f / kW);
    EXPECT_FLOAT_EQ(dots[104].y, 85.0f / kH);
    const std::vector<uint8_t> out = test::readBack(*effect_->GetOutputFBO());
    // A dot covers the pixel pair around its position.
    for (const int i : {0, 104, 279}) {
        const int x = static_cast<int>(std::lround(dots[i].x * kW));
        const int y = static_cast<int>(std::lround(dots[i].y * kH));
        const auto p = test::pixelAt(out, kW, x, y);
        EXPECT_EQ(p[0], 0) << i;
        EXPECT_EQ(p[1], 255) << i;
        EXPECT_EQ(p[2], 0) << i;
    }
}

TEST_F(FaceShapeEffectTest, SizesFollowTheOutput) {
    enable();
    setFace(landmarkText(syntheticFace106()), syntheticBox());
    ASSERT_EQ(effect_->Draw(frame_), kVeOk);
    int w = 0;
    int h = 0;
    ASSERT_FALSE(readMap(*effect_->faceShapeProgram(), &w, &h).empty());
    EXPECT_EQ(w, 160);
    // Only the output changes: the input stays 320 x 240 and neither landmarks nor settings are
    // given again. The smaller map therefore shows that Draw() takes its size from the output
    // framebuffer.
    effect_->SetOutputFBO(fbo(160, 120));
    ASSERT_EQ(effect_->Draw(frame_), kVeOk);
    ASSERT_FALSE(readMap(*effect_->faceShapeProgram(), &w, &h).empty());
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(effect_->faceShapeProgram()->warp().minSide(), 120.0f);
}

}  // namespace
}  // namespace qel::video
