/*
 * Checks the makeup component's helpers on the CPU, without setting up a GL context. One test
 * compares generated fragment source character by character; the others compare texture
 * coordinates and column-ordered matrices with values worked out by hand.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/program/gpu_makeup_component.h"

namespace qel::video {
namespace {

constexpr char kHeader[] =
    "#version 130\n"
    "#define VARYING_IN in\n"
    "#define TEXTURE_2D texture\n"
    "#define FRAG_COLOR_DECLARATION out vec4 FragColor;\n"
    "#define FRAG_COLOR FragColor\n"
    "#define FBF_NONE 1\n";

TEST(MakeupComponentSource, HeaderThenCountAndCallsThenTemplate) {
    const std::string file = vp_shader_makeup_component_frag_begin;
    // The embedded file's first line is dropped because the generated header brings its own
    // #version, which GLSL allows once, ahead of the other code. The assertion makes sure that
    // none is left in the remainder.
    const std::string templ = file.substr(file.find('\n') + 1);
    ASSERT_EQ(templ.find("#version"), std::string::npos);
    // Types 0 and 16 and blend 7 have no special meaning to the shader, but they are still written
    // into the source unchanged.
    for (int type = 0; type <= 16; ++type) {
        for (int blend : {0, 1, 3, 12, 7}) {
            const std::string expected = std::string(kHeader) + "#define MU_COUNT 1\n#define MU_COMPONENTS" +
                                         " c = component(c, " + std::to_string(type) + ", " + std::to_string(blend) +
                                         ", makeupTex0, 0, tc, mask, sharp);\n" + templ;
            EXPECT_EQ(makeupComponentFragmentSource(type, blend), expected) << type << " " << blend;
        }
    }
    // A layer's position picks both its sampler and its index argument: the second layer reads
    // makeupTex1 and passes 1.
    const MakeupLayer layers[] = {{1, 0}, {15, 1}, {2, 3}};
    EXPECT_EQ(makeupComponentFragmentSource(layers),
              std::string(kHeader) + "#define MU_COUNT 3\n#define MU_COMPONENTS" +
                  " c = component(c, 1, 0, makeupTex0, 0, tc, mask, sharp);" +
                  " c = component(c, 15, 1, makeupTex1, 1, tc, mask, sharp);" +
                  " c = component(c, 2, 3, makeupTex2, 2, tc, mask, sharp);\n" + templ);
}

TEST(MakeupComponentGeometry, TextureCoordinatesTurnWithRotation) {
    const float rect[4] = {100, 200, 300, 150};
    // The rectangle is x, y, width, height, divided by the canvas size: s0 = 100 / 1280, s1 = (100
    // + 300) / 1280, t1 = (200 + 150) / 720.
    const float s0 = 0.078125f, s1 = 0.3125f, t0 = 200.f / 720.f, t1 = 350.f / 720.f;
    struct Case {
        int rotation;
        float expected[8];
    };
    // Pairs follow triangle strip order. At 90 degrees the first vertex takes (s1, t0), which the
    // second vertex had at 0. An angle that is no quarter turn, such as 45, gives the unrotated
    // result.
    const Case cases[] = {
        {0, {s0, t0, s1, t0, s0, t1, s1, t1}},   {90, {s1, t0, s1, t1, s0, t0, s0, t1}},
        {180, {s1, t1, s0, t1, s1, t0, s0, t0}}, {270, {s0, t1, s0, t0, s1, t1, s1, t0}},
        {45, {s0, t0, s1, t0, s0, t1, s1, t1}},
    };
    for (const Case& c : cases) {
        float out[8];
        makeupTextureCoords(1280, 720, rect, c.rotation, out);
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << "rotation " << c.rotation << " " << i;
    }
}

// Column-ordered matrix times (x, y, z, 1).
void transformPoint(const float m[16], const float in[3], float out[4]) {
    // Column c starts at m[4 * c], so the translation sits in m[12] to m[14].
    for (int r = 0; r < 4; ++r) out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r];
}

TEST(MakeupComponentGeometry, OrthoMapsTheCanvasCornersToClipCorners) {
    struct Case {
        float left, right;
        float x, y;
        float clipX, clipY;
    };
    // Swapping left and right mirrors x: canvas x = 0 lands on clip x = 1 in the last row.
    const Case cases[] = {{0, 1280, 0, 0, -1, -1},
                          {0, 1280, 1280, 720, 1, 1},
                          {0, 1280, 640, 360, 0, 0},
                          {1280, 0, 0, 0, 1, -1}};  // flipped
    for (const Case& c : cases) {
        float m[16];
        orthoMatrix(c.left, c.right, 0, 720, -10000, 10000, m);
        const float in[3] = {c.x, c.y, 0};
        float out[4];
        transformPoint(m, in, out);
        // An absolute tolerance is needed because the centre should give 0, where a comparison by
        // units in the last place would reject the smallest rounding error.
        EXPECT_NEAR(out[0], c.clipX, 1e-6f);
        EXPECT_NEAR(out[1], c.clipY, 1e-6f);
        EXPECT_NEAR(out[3], 1.f, 1e-6f);
    }
}

// The opposite order would give 1 * 2 + 5 = 7 for the same point, so the result tells the two
// orders apart.
TEST(MakeupComponentGeometry, MultiplyAppliesTheFirstMatrixFirst) {
    // a translates by (5, 0, 0), b scales x by 2 (column order); out = b a.
    const float a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    const float b[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float out[16];
    multiplyMatrix4(a, b, out);
    const float p[3] = {1, 0, 0};
    float q[4];
    transformPoint(out, p, q);
    EXPECT_FLOAT_EQ(q[0], 12.f);  // (1 + 5) * 2
    float twice[16];
    std::copy(a, a + 16, twice);
    // The output is also both inputs, so no cell may be overwritten while it is still to be read.
    // Two shifts of 5 add up to 10.
    multiplyMatrix4(twice, twice, twice);  // in place
    EXPECT_FLOAT_EQ(twice[12], 10.f);
}

}  // namespace
}  // namespace qel::video
