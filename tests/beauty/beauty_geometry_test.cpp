// CPU-side geometry of the beauty effect: working sizes, the blur scale and the
// face-template transform.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/engine_base.h"
#include "vistrel/parameter_keys.h"
#include "gpu_implement/gl/effect/effect_gpu_beauty.h"
#include "synthetic_face.h"
#include "face_landmark_texts.h"

namespace qel::video {
namespace {

using test::FacePoint;
using test::landmarkText;
using test::syntheticFace;

TEST(BeautySizesTest, BlurAndMaskSizes) {
    struct Case {
        const char* name;
        int w, h;
        float scale;
        BeautySizes expected;
    };
    // Sizes are cut off, not rounded: 321 * 0.7 = 224.7 gives 224 and 241 * 0.7 = 168.7 gives 168.
    // Half of 640 x 480 would be a 320 x 240 mask; the expected 360 x 270 is larger and keeps the
    // 4:3 shape. A width of 0 makes all four sizes 0, although the height is 240.
    const Case cases[] = {
        {"hd_default_scale", 1280, 720, 0.7f, {896, 504, 640, 360}},
        {"vga_mask_raised_to_360", 640, 480, 0.7f, {448, 336, 360, 270}},
        {"hd_low_end", 1280, 720, 0.5f, {640, 360, 640, 360}},
        {"odd_sizes_truncate", 321, 241, 0.7f, {224, 168, 360, 270}},
        {"no_size", 0, 240, 0.7f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The members are compared one at a time, so a failure names the size that differs.
        const BeautySizes s = EffectGPUBeauty::sizesFor(c.w, c.h, c.scale);
        EXPECT_EQ(s.blurWidth, c.expected.blurWidth);
        EXPECT_EQ(s.blurHeight, c.expected.blurHeight);
        EXPECT_EQ(s.maskWidth, c.expected.maskWidth);
        EXPECT_EQ(s.maskHeight, c.expected.maskHeight);
    }
}

// In this table 0.7 comes from mode 1, mode 3 or device 3, and the remaining combinations fall
// back to 0.5.
TEST(BeautySizesTest, BlurScaleFollowsPerformanceSettings) {
    struct Case {
        const char* name;
        int performanceMode;  // -1: absent
        int device;           // -1: absent
        float expected;
    };
    const Case cases[] = {
        {"nothing_set", -1, -1, 0.5f},
        {"mode_2_low_end", 2, -1, 0.5f},
        {"mode_1", 1, -1, 0.7f},
        {"mode_3", 3, 0, 0.7f},
        {"mode_0_device_3", 0, 3, 0.7f},
        {"mode_0_device_2", 0, 2, 0.5f},
        {"device_3_without_mode", -1, 3, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so no setting is left over from the one before and -1 really
        // means that the parameter was never set.
        IEngineBase engine;
        if (c.performanceMode >= 0)
            engine.SetParameter(keys::engine_option::kGroup, keys::engine_option::kPerformanceMode,
                                VEValue(c.performanceMode));
        if (c.device >= 0) engine.SetParameter(keys::engine::kGroup, keys::engine::kDevice, VEValue(c.device));
        EXPECT_EQ(EffectGPUBeauty::blurScale(&engine), c.expected);
    }
    // A null engine is accepted and gives the same scale as an engine with nothing set.
    EXPECT_EQ(EffectGPUBeauty::blurScale(nullptr), 0.5f);
}

// The template transform carries contour points 0, 16 and 32 onto the
// template's anchors, wherever the face sits in the frame.
TEST(BeautyTemplateTransformTest, MovesAnchorsOntoTheTemplate) {
    const std::pair<const char*, std::array<FacePoint, 280>> faces[] = {
        {"synthetic", syntheticFace()},
        {"moved_and_scaled", test::moved(syntheticFace(), 0.6f, 37.0f, -12.5f)},
    };
    for (const auto& [name, points] : faces) {
        SCOPED_TRACE(name);
        std::array<float, 9> m{};
        // Fatal on failure, because the checks below would otherwise read a matrix that was not
        // filled.
        ASSERT_TRUE(EffectGPUBeauty::templateTransform(test::landmarksOf(landmarkText(points)).faces[0].read(), m));
        const int anchors[] = {0, 16, 32};
        for (int i = 0; i < 3; ++i) {
            const FacePoint p = points[anchors[i]];
            // Column-major, as the shader reads it.
            EXPECT_NEAR(m[0] * p.x + m[3] * p.y + m[6], EffectGPUBeauty::kMaskAnchorX[i], 1e-2) << i;
            EXPECT_NEAR(m[1] * p.x + m[4] * p.y + m[7], EffectGPUBeauty::kMaskAnchorY[i], 1e-2) << i;
        }
        // With the third row all ones, the third component of the product is x + y + 1, for
        // example 31 at (10, 20). Only the first two components are the template position.
        EXPECT_EQ(m[2], 1.0f);
        EXPECT_EQ(m[5], 1.0f);
        EXPECT_EQ(m[8], 1.0f);
    }
}

TEST(BeautyTemplateTransformTest, TextsWithoutTheAnchorsLeaveTheTransform) {
    const std::string full = landmarkText(syntheticFace());
    // 30 points are 60 numbers. Point 16 is there (numbers 32 and 33), but point 32 would need
    // numbers 64 and 65, so the last anchor is missing.
    const std::string sixtyNumbers = landmarkText(syntheticFace(), 30);
    // The index just after the first space, where the second number begins.
    const size_t second = full.find(' ') + 1;
    const std::string badToken = full.substr(0, second) + "x" + full.substr(second);  // "x..." as second number
    // In the last case the whole valid text follows the double space, so it is the empty token
    // that has to be refused and not a lack of numbers.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"sixty_numbers", sixtyNumbers},
        {"bad_token_before_point_16", badToken},
        {"double_space", "1  2 " + full},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::array<float, 9> m;
        // A marker value no anchor transform is expected to hold. Finding it afterwards shows that
        // a refused text did not write to the element checked.
        m.fill(-7.0f);
        EXPECT_FALSE(EffectGPUBeauty::templateTransform(test::landmarksOf(text).faces[0].read(), m));
        EXPECT_EQ(m[0], -7.0f);
    }
}

}  // namespace
}  // namespace qel::video
