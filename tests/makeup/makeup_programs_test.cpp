/*
 * Draws the mask, blur and component programs into small framebuffers and compares the pixels read
 * back with expected colours. The mask tests pass MaskScene's points to the region setters and
 * sample known frame points. Most component tests use uniform textures, so a single pixel inside
 * the rectangle can be checked against reference(), which repeats the shader's arithmetic on the
 * CPU. In the drawing tests the framebuffer is bound before the draw and read back before it is
 * unlocked. The last test looks at vertex data without drawing.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "face/makeup_components.h"
#include "gpu_implement/gl/program/gpu_gen_makeup_mask_program.h"
#include "gpu_implement/gl/program/gpu_makeup_component.h"

namespace qel::video {
namespace {

using test::Pixel;
using test::pixelAt;

// The variable exists so that registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto* const kContext = ::testing::AddGlobalTestEnvironment(new test::ProgramContext());

std::vector<uint8_t> uniformRGBA(int w, int h, Pixel p) {
    // Widening w first makes the whole product size_t instead of int.
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) std::copy(p.begin(), p.end(), rgba.begin() + static_cast<long>(i));
    return rgba;
}

// A synthetic face on a 320 x 240 frame, in the point lists the mask takes.
struct MaskScene {
    // The constructor fills these with 35 face points, 13 for each brow, 22 for each eye and 64
    // for the lips. The order inside a list matters, because the setters receive no other
    // description of the shape.
    std::vector<MakeupPoint> face, leftBrow, rightBrow, leftEye, rightEye, lip;

    MaskScene() {
        // The 33 points run from (60, 110) through the chin at (160, 220) to (260, 110), with y
        // growing downwards. Two points at the top of the face follow, left before right.
        for (int i = 0; i <= 32; ++i) {  // lower half of a circle round (160, 110)
            const double a = 3.14159265358979 * i / 32.0;
            face.push_back({static_cast<float>(160 - 100 * std::cos(a)), static_cast<float>(110 + 110 * std::sin(a))});
        }
        face.push_back({70, 30});
        face.push_back({250, 30});
        brow(leftBrow, 95);
        brow(rightBrow, 175);
        eye(leftEye, 100);
        eye(rightEye, 180);
        lip.resize(64);
        // Four rows of 15 points: outer and inner edge of the upper lip, then inner and outer edge
        // of the lower lip. The mouth opening therefore lies between y = 178 and y = 188, where
        // the tests sample (160, 183).
        for (int j = 0; j < 15; ++j) {
            const float x = 125 + 5.f * j;
            lip[static_cast<size_t>(j)] = {x, 165};
            lip[static_cast<size_t>(15 + j)] = {x, 178};
            lip[static_cast<size_t>(30 + j)] = {x, 188};
            lip[static_cast<size_t>(45 + j)] = {x, 205};
        }
        // The last four entries are the corners, the outer pair first and then the inner pair,
        // left before right in both.
        lip[60] = {115, 185};
        lip[61] = {205, 185};
        lip[62] = {120, 183};
        lip[63] = {200, 183};
    }
    // Upper edge at 55, lower at 70, from x0 to x0 + 60.
    static void brow(std::vector<MakeupPoint>& out, float x0) {
        // The list holds one end point, then the whole upper edge, then the whole lower edge. For
        // x0 = 95 the band reaches x = 155.
        out.push_back({x0, 62});
        for (int k = 1; k <= 6; ++k) out.push_back({x0 + 10.f * k, 55});
        for (int k = 1; k <= 6; ++k) out.push_back({x0 + 10.f * k, 70});
    }
    // Corners at x0 and x0 + 44, lids at 85 and 100.
    static void eye(std::vector<MakeupPoint>& out, float x0) {
        // The points go once round the eye, with the corners at index 0 and 11. The lower lid runs
        // backwards: k = 12 gives x0 + 40 and k = 21 gives x0 + 4.
        out.push_back({x0, 92});
        for (int k = 1; k <= 10; ++k) out.push_back({x0 + 4.f * k, 85});
        out.push_back({x0 + 44, 92});
        for (int k = 12; k <= 21; ++k) out.push_back({x0 + 4.f * (22 - k), 100});
    }
};

class MakeupMaskTest : public test::GLTest {
protected:
    // The mask drawn into a 64 x 48 framebuffer, as the effect draws it at reduced size.
    std::vector<uint8_t> draw(GPUGenMakeupMaskProgram& program) {
        auto fbo = FBOCache::getInstance()->fetchFBO(kW, kH, false);
        fbo->bindFrameBuffer();
        program.draw();
        fbo->unbindFrameBuffer();
        // The pixels are copied out before unlock(), after which the framebuffer no longer belongs
        // to this call.
        std::vector<uint8_t> out = test::readBack(*fbo);
        fbo->unlock();
        return out;
    }
    // The mask pixel under a frame point.
    static Pixel at(const std::vector<uint8_t>& mask, float x, float y) {
        // Frame coordinates shrink by 5 in both directions, and the cast drops the fraction: (122,
        // 92) reads mask pixel (24, 18).
        return pixelAt(mask, kW, static_cast<int>(x * kW / 320), static_cast<int>(y * kH / 240));
    }
    static constexpr int kW = 64;
    static constexpr int kH = 48;
    MaskScene scene;
};

TEST_F(MakeupMaskTest, RegionsTakeTheirColoursLaterOnesOnTop) {
    GPUGenMakeupMaskProgram program;
    // The frame size has to be set before the regions; setFaceRegion() fails without it, as a
    // later test shows.
    program.width = 320;
    program.height = 240;
    ASSERT_TRUE(program.setFaceRegion(scene.face));
    ASSERT_TRUE(program.setEyebrowRegions(scene.leftBrow, scene.rightBrow));
    ASSERT_TRUE(program.setEyeRegions(scene.leftEye, scene.rightEye));
    // The same program serves both rounds, so the second setLipRegion() call has to replace the
    // first region. Brows, eyes and lips all lie inside the face outline, which is why the sampled
    // colours also prove the drawing order.
    for (bool mouthOpen : {false, true}) {
        ASSERT_TRUE(program.setLipRegion(scene.lip, mouthOpen));
        const std::vector<uint8_t> mask = draw(program);
        const Pixel yellow{255, 255, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, red{255, 0, 0, 255};
        EXPECT_EQ(at(mask, 160, 140), yellow) << "cheek";
        EXPECT_EQ(at(mask, 125, 63), green) << "left brow";
        EXPECT_EQ(at(mask, 205, 63), green) << "right brow";
        EXPECT_EQ(at(mask, 122, 92), red) << "left eye";
        EXPECT_EQ(at(mask, 202, 92), red) << "right eye";
        EXPECT_EQ(at(mask, 160, 170), blue) << "upper lip";
        EXPECT_EQ(at(mask, 160, 198), blue) << "lower lip";
        // A closed mouth is filled as lip. An open one is opaque black, and its alpha of 255 sets
        // it apart from the transparent black outside the face.
        EXPECT_EQ(at(mask, 160, 183), (mouthOpen ? Pixel{0, 0, 0, 255} : blue)) << "mouth, open " << mouthOpen;
        EXPECT_EQ(at(mask, 10, 10), (Pixel{0, 0, 0, 0})) << "outside the face";
    }
}

// The brow strip runs inner end, then upper and lower edge in turn: it fills the
// band between the edges and nothing else (at full frame size, away from the edges).
TEST_F(MakeupMaskTest, EyebrowStripsFillTheBandBetweenTheEdges) {
    GPUGenMakeupMaskProgram program;
    program.width = 320;
    program.height = 240;
    ASSERT_TRUE(program.setEyebrowRegions(scene.leftBrow, scene.rightBrow));
    // At 320 x 240 one pixel covers one frame unit, so the edges can be checked directly in frame
    // coordinates.
    auto fbo = FBOCache::getInstance()->fetchFBO(320, 240, false);
    fbo->bindFrameBuffer();
    program.draw();
    fbo->unbindFrameBuffer();
    const std::vector<uint8_t> mask = test::readBack(*fbo);
    fbo->unlock();
    // Inside the band of a brow starting at x0: right of the slanted inner end,
    // between the edges at 55 and 70; margins of 2 pixels stay unchecked.
    auto inside = [](float x0, float x, float y, float margin) {
        // A positive margin shrinks the band and a negative one widens it, so the same test can
        // give both the surely inside and the surely outside pixels.
        if (x < x0 + margin || x > x0 + 60 - margin || y < 55 + margin || y > 70 - margin) return false;
        // The inner end runs from (x0, 62) to (x0 + 10, 55) and (x0 + 10, 70).
        const float t = x - x0;
        // The slopes come from the end points: (55 - 62) / 10 = -0.7 and (70 - 62) / 10 = 0.8.
        // Five pixels in, the band without margin runs from 58.5 to 66.
        return t >= 10 || (y >= 62 - 0.7f * t + margin && y <= 62 + 0.8f * t - margin);
    };
    // Counting mismatches gives one failure with a total instead of a message for each of the
    // several thousand pixels.
    int wrong = 0;
    for (int y = 40; y < 85; ++y) {
        for (int x = 80; x < 250; ++x) {
            // Coverage is decided at pixel centres, hence the half pixel.
            const float cx = x + 0.5f, cy = y + 0.5f;
            const bool in = inside(95, cx, cy, 2) || inside(175, cx, cy, 2);
            const bool out = !inside(95, cx, cy, -2) && !inside(175, cx, cy, -2);
            // Pixels near an edge are neither surely in nor surely out, and are skipped. In the
            // straight part, row 55 with its centre at 55.5 is such a case. Past this line, in ==
            // false means surely outside, so one comparison catches both gaps and spills.
            if (!in && !out) continue;
            const bool green = pixelAt(mask, 320, x, y) == Pixel{0, 255, 0, 255};
            if (green != in) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(MakeupMaskTest, FailedSettersClearTheirRegionOnly) {
    GPUGenMakeupMaskProgram program;
    EXPECT_FALSE(program.setFaceRegion(scene.face)) << "before the frame size";
    program.width = 320;
    program.height = 240;
    ASSERT_TRUE(program.setFaceRegion(scene.face));
    ASSERT_TRUE(program.setEyebrowRegions(scene.leftBrow, scene.rightBrow));
    ASSERT_TRUE(program.setEyeRegions(scene.leftEye, scene.rightEye));
    ASSERT_TRUE(program.setLipRegion(scene.lip, true));
    // One point short of the 22 that the setter accepts in the other calls.
    const std::vector<MakeupPoint> shortEye(scene.leftEye.begin(), scene.leftEye.end() - 1);
    EXPECT_FALSE(program.setEyeRegions(shortEye, scene.rightEye));
    // The earlier call had opened the mouth. This failure has to remove the black opening along
    // with the lips, or the sample at (160, 183) would not be yellow.
    EXPECT_FALSE(program.setLipRegion({}, true));
    std::vector<uint8_t> mask = draw(program);
    EXPECT_EQ(at(mask, 122, 92), (Pixel{255, 255, 0, 255})) << "no eye: the face shows";
    EXPECT_EQ(at(mask, 160, 183), (Pixel{255, 255, 0, 255})) << "no lip and no open mouth";
    EXPECT_EQ(at(mask, 125, 63), (Pixel{0, 255, 0, 255})) << "brows stay";

    program.resetRegions();
    mask = draw(program);
    // A maximum of 0 over the raw bytes covers the alpha channel as well as the colours.
    EXPECT_EQ(*std::max_element(mask.begin(), mask.end()), 0) << "a reset mask is transparent black";
}

TEST_F(MakeupMaskTest, BlurSpreadsOneColumnByTheNineWeights) {
    constexpr int w = 32, h = 4;
    std::vector<uint8_t> src(static_cast<size_t>(w) * h * 4, 0);
    // Sets all four channels of column 16 to 255 in every row and leaves the rest at 0.
    for (int y = 0; y < h; ++y) std::fill_n(&src[(static_cast<size_t>(y) * w + 16) * 4], 4, 255);
    auto texture = test::makeTexture(src, w, h);
    auto fbo = FBOCache::getInstance()->fetchFBO(w, h, false);
    GPUGaussianBlurHighProgram blur;
    fbo->bindFrameBuffer();
    // One texel sideways and none downwards makes this a purely horizontal pass.
    blur.setTexelOffset(1.f / w, 0.f);
    blur.setSrcImageTex(texture.get());
    blur.draw();
    fbo->unbindFrameBuffer();
    const std::vector<uint8_t> out = test::readBack(*fbo);
    fbo->unlock();
    const double weights[] = {0.05, 0.09, 0.12, 0.15, 0.18, 0.15, 0.12, 0.09, 0.05};
    for (int x = 0; x < w; ++x) {
        // The nine weights sum to 1 and are centred on column 16. Column 12 takes weights[0],
        // column 16 takes 0.18 * 255 = 45.9, and column 20 takes weights[8]; beyond that nothing
        // arrives.
        const int k = x - 12;
        const double expected = (k >= 0 && k < 9 ? weights[k] : 0.0) * 255;
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixelAt(out, w, x, 1)[static_cast<size_t>(c)], expected, 1.0) << x;
    }
}

// --- component program -------------------------------------------------------

struct Rgba {
    // Channels run from 0 to 1. hsv() returns its result in the same struct, with hue, saturation
    // and value in r, g and b.
    double r, g, b, a;
};

Rgba toUnit(Pixel p) { return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0}; }

double mixd(double x, double y, double a) { return x + (y - x) * a; }

// Hue is scaled to 0 to 1 rather than degrees. Grey has no hue and gets 0, and black gets
// saturation 0, which avoids both divisions by zero.
Rgba hsv(Rgba c) {
    const double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
    double h = 0;
    if (d > 0) {
        if (mx == c.r)
            h = std::fmod((c.g - c.b) / d, 6.0);
        else if (mx == c.g)
            h = (c.b - c.r) / d + 2;
        else
            h = (c.r - c.g) / d + 4;
        h /= 6;
        // fmod keeps the sign of its first operand, so reds leaning towards blue come out
        // negative. For (1, 0, 0.5) the hue is -0.5 / 6, which wraps to about 0.917.
        if (h < 0) h += 1;
    }
    return {h, mx > 0 ? d / mx : 0, mx, 0};
}

// One formula serves all three channels, shifted round the colour wheel by n. For pure red (hue
// 0), f(5) subtracts nothing and gives full red, while f(3) and f(1) subtract the whole value and
// give 0.
Rgba rgbFromHsv(Rgba c) {
    auto f = [&](double n) {
        const double k = std::fmod(n + c.r * 6, 6.0);
        return c.b - c.b * c.g * std::max(0.0, std::min({k, 4 - k, 1.0}));
    };
    return {f(5), f(3), f(1), 1};
}

struct ComponentCase {
    const char* name;
    int type;
    int blend;
    Pixel base;
    Pixel material;
    Pixel mask;
    // The first three are the colour that stands in for the material's own when replace is set.
    // The fourth scales the material's alpha in either case, as does custom.
    float params[4];
    bool replace;
    float custom;
};

// The component program's colour in double precision.
Rgba reference(const ComponentCase& c) {
    const Rgba base = toUnit(c.base), m = toUnit(c.material), k = toUnit(c.mask);
    double weight = 0;
    bool drawn = true;
    // The weights read the mask colours of the region test: yellow face, green brows, blue lips,
    // red eyes. Types 1 and 2 need red and green without blue, which gives 1 on yellow and 0 on
    // the other three. Types 5 to 8 and 11 to 14 are full everywhere except on pure red.
    if (c.type == 1 || c.type == 2)
        weight = k.r * k.g * (1 - k.b);
    else if (c.type == 3 || c.type == 4)
        weight = k.g * (1 - k.r) * (1 - k.b);
    else if ((c.type >= 5 && c.type <= 8) || (c.type >= 11 && c.type <= 14))
        weight = 1 - k.r * (1 - k.g) * (1 - k.b);
    else if (c.type == 15)
        weight = k.b * (1 - k.a * (1 - std::max({k.r, k.g, k.b})));  // never in the open mouth
    else if (c.type == 9 || c.type == 10)
        weight = k.r * (1 - k.g) * (1 - k.b);  // only in the eye opening
    else
        drawn = false;
    // A type without a rule keeps this zero alpha, so the final mix returns the base colour
    // whatever the blend.
    Rgba mk{0, 0, 0, 0};
    if (drawn) {
        const double rep = c.replace ? 1 : 0;
        mk = {mixd(m.r, c.params[0], rep), mixd(m.g, c.params[1], rep), mixd(m.b, c.params[2], rep),
              m.a * c.custom * c.params[3] * weight};
    }
    // A blend not named below keeps the material colour itself, which is the normal blend.
    Rgba blended = mk;
    if (c.blend == kMakeupBlendMultiply) {
        blended = {base.r * mk.r, base.g * mk.g, base.b * mk.b, base.a * mk.a};
    } else if (c.blend == kMakeupBlendOverlay) {
        // The base decides which branch applies, not the material. A base of 0.25 under 0.5 gives
        // 2 * 0.25 * 0.5 = 0.25.
        auto ov = [](double b, double top) { return b < 0.5 ? 2 * b * top : 1 - 2 * (1 - b) * (1 - top); };
        blended = {ov(base.r, mk.r), ov(base.g, mk.g), ov(base.b, mk.b), 1};
    } else if (c.blend == kMakeupBlendBrightness) {
        // Hue and saturation stay those of the base; the value comes from the material after any
        // colour replacement.
        const Rgba hb = hsv(base), hm = hsv(mk);
        blended = rgbFromHsv({hb.r, hb.g, hm.b, 0});
    }
    // The material's alpha is the mixing factor for every channel. In the first blush case it is
    // 160 / 255 * 0.8 = 0.502, so red goes from 200 towards 230 and ends near 215.
    return {mixd(base.r, blended.r, mk.a), mixd(base.g, blended.g, mk.a), mixd(base.b, blended.b, mk.a),
            mixd(base.a, blended.a, mk.a)};
}

class MakeupComponentTest : public test::GLTest {
protected:
    // Draws the component over the middle 8 x 8 of a 16 x 16 frame cleared to `outside`.
    std::vector<uint8_t> draw(GPUMakeupComponent& program, const ComponentCase& c, const float* transform) {
        auto base = test::makeTexture(uniformRGBA(kSize, kSize, c.base), kSize, kSize);
        auto mask = test::makeTexture(uniformRGBA(kSize, kSize, c.mask), kSize, kSize);
        auto material = test::makeTexture(uniformRGBA(8, 8, c.material), 8, 8);
        auto fbo = FBOCache::getInstance()->fetchFBO(kSize, kSize, false);
        fbo->bindFrameBuffer();
        // The clear colour differs from every base used, so a pixel written outside the rectangle,
        // or left unwritten inside it, can be noticed.
        glClearColor(kOutside[0] / 255.f, kOutside[1] / 255.f, kOutside[2] / 255.f, kOutside[3] / 255.f);
        glClear(GL_COLOR_BUFFER_BIT);
        program.setCanvas(kSize, kSize, 0, false);
        // The base is sampled from its own texture, so the expected colour inside the rectangle
        // owes nothing to the clear colour.
        program.setBaseTex(base);
        program.setGenMaskTex(mask);
        // Both mask inputs get the same texture here, which lets reference() work with a single
        // mask colour.
        program.setRegionMaskTex(mask);
        program.setMakeupTex(material);
        program.setMakeupTexSize(8, 8);
        program.setMakeupParams(c.params[0], c.params[1], c.params[2], c.params[3]);
        program.setReplaceColor(c.replace);
        program.setCustomFactor(c.custom);
        program.setTransform(transform);
        program.setFboSize(kSize, kSize);
        // Viewport and draw rectangle agree in this helper and cover pixels 4 to 11 in both
        // directions. Pixel (8, 8) is therefore inside, while (1, 1) and (13, 8) are outside.
        program.setViewport(4, 4, 8, 8);
        program.setDrawRect(4, 4, 8, 8);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        program.setModelMatrix(identity);
        program.draw();
        fbo->unbindFrameBuffer();
        std::vector<uint8_t> out = test::readBack(*fbo);
        fbo->unlock();
        return out;
    }
    static constexpr int kSize = 16;
    static constexpr Pixel kOutside{10, 20, 30, 40};
    static constexpr float kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

TEST_F(MakeupComponentTest, BlendsMatchTheirFormulasInsideTheRectangleOnly) {
    const Pixel face{255, 255, 0, 255}, brow{0, 255, 0, 255}, lip{0, 0, 255, 255}, eye{255, 0, 0, 255};
    const Pixel skin{200, 150, 120, 255}, dark{60, 40, 100, 255};
    const Pixel pink{230, 110, 130, 160};
    // Where the mask or the type switches the component off, the expected colour is the unchanged
    // base, not the clear colour: the rectangle is still written.
    const ComponentCase cases[] = {
        {"blush normal on the face", 1, 0, skin, pink, face, {0, 0, 0, 0.8f}, false, 1},
        {"blush on the eyebrow mask stays off", 1, 0, skin, pink, brow, {0, 0, 0, 1}, false, 1},
        {"facial overlay on a light base", 2, 3, skin, pink, face, {0, 0, 0, 1}, false, 1},
        {"facial overlay on a dark base", 2, 3, dark, pink, face, {0, 0, 0, 1}, false, 1},
        {"brow multiply with its colour",
         3,
         1,
         skin,
         {90, 60, 40, 220},
         brow,
         {15 / 255.f, 10 / 255.f, 6 / 255.f, 1},
         true,
         1},
        {"eyeshadow multiply beside the eye", 5, 1, skin, pink, face, {0, 0, 0, 0.7f}, false, 1},
        {"eyeshadow stays out of the eye opening", 6, 1, skin, pink, eye, {0, 0, 0, 1}, false, 1},
        {"screen eyeshadow normal, half custom factor", 13, 0, skin, pink, brow, {0, 0, 0, 1}, false, 0.5f},
        {"lip multiply with its colour",
         15,
         1,
         skin,
         {200, 60, 70, 235},
         lip,
         {221 / 255.f, 99 / 255.f, 98 / 255.f, 0.9f},
         true,
         1},
        {"lip off the lip mask", 15, 1, skin, pink, face, {0, 0, 0, 1}, false, 1},
        {"eye brightness blend", 7, 12, skin, {90, 60, 40, 200}, face, {0, 0, 0, 1}, false, 1},
        {"pupil brightness in the eye opening", 9, 12, skin, {90, 60, 40, 255}, eye, {0, 0, 0, 0.8f}, false, 1},
        {"pupil off the eye opening", 10, 12, skin, {90, 60, 40, 255}, face, {0, 0, 0, 1}, false, 1},
        {"lip off the open mouth", 15, 1, skin, pink, {0, 0, 0, 255}, {0, 0, 0, 1}, false, 1},
        {"unknown type draws nothing", 16, 0, skin, pink, face, {0, 0, 0, 1}, false, 1},
        {"an unknown blend is normal", 1, 7, skin, pink, face, {0, 0, 0, 1}, false, 1},
        {"parameter colours are clamped", 1, 0, skin, pink, face, {2.f, -1.f, 0.5f, 1}, true, 1},
    };
    for (const ComponentCase& c : cases) {
        // Type and blend are part of the generated shader source, so each case needs a program of
        // its own.
        GPUMakeupComponent program(c.type, c.blend);
        const std::vector<uint8_t> out = draw(program, c, kIdentity3);
        ComponentCase clamped = c;
        // The program receives the raw values, and the reference gets the clamped ones: {2, -1,
        // 0.5} has to act like {1, 0, 0.5}. The strength in params[3] is left as it is.
        for (int i = 0; i < 3; ++i) clamped.params[i] = std::clamp(c.params[i], 0.f, 1.f);
        const Rgba expected = reference(clamped);
        const Pixel inside = pixelAt(out, kSize, 8, 8);
        EXPECT_NEAR(inside[0], expected.r * 255, 2.0) << c.name;
        EXPECT_NEAR(inside[1], expected.g * 255, 2.0) << c.name;
        EXPECT_NEAR(inside[2], expected.b * 255, 2.0) << c.name;
        EXPECT_NEAR(inside[3], expected.a * 255, 2.0) << c.name;
        EXPECT_EQ(pixelAt(out, kSize, 1, 1), kOutside) << c.name;
        EXPECT_EQ(pixelAt(out, kSize, 13, 8), kOutside) << c.name;
    }
}

TEST_F(MakeupComponentTest, ATransformThatSendsPointsToInfinityDrawsNothing) {
    // Opaque black on a full lip mask would turn the pixel black if a single sample got through,
    // so finding the base colour proves that the material was dropped.
    const ComponentCase c{"lip", 15, 0, {200, 150, 120, 255}, {0, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 1}, false, 1};
    GPUMakeupComponent program(c.type, c.blend);
    const float flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};  // q.z = 0 everywhere
    const std::vector<uint8_t> out = draw(program, c, flat);
    EXPECT_EQ(pixelAt(out, kSize, 8, 8), c.base);
    EXPECT_EQ(pixelAt(out, kSize, 5, 10), c.base);
}

TEST_F(MakeupComponentTest, ComponentsOfOnePassLandAsTheirDrawsOneAfterTheOther) {
    // Overlapping rectangles of a normal, an overlay and a multiply component.
    struct Layer {
        MakeupLayer kind;
        Pixel material;
        float strength;
        float rect[4];
    };
    // The rectangles all overlap at x 6 to 9 and y 8 to 9, so the order of the layers shows in the
    // result. Each blend differs, and the yellow mask gives all three types their full weight.
    const Layer layers[] = {
        {{1, 0}, {230, 110, 130, 160}, 0.8f, {2, 2, 8, 8}},
        {{2, 3}, {60, 200, 90, 200}, 0.6f, {6, 4, 8, 8}},
        {{5, 1}, {120, 90, 200, 230}, 0.9f, {0, 8, 16, 6}},
    };
    const Pixel skin{200, 150, 120, 255};
    auto base = test::makeTexture(uniformRGBA(kSize, kSize, skin), kSize, kSize);
    auto mask = test::makeTexture(uniformRGBA(kSize, kSize, {255, 255, 0, 255}), kSize, kSize);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<std::shared_ptr<GLTexture>> materials;
    for (const Layer& l : layers) materials.push_back(test::makeTexture(uniformRGBA(8, 8, l.material), 8, 8));
    // slot is the position inside the program and index the entry in layers. Separate draws put
    // every layer in slot 0, whereas the combined pass uses the same number for both.
    auto setLayer = [&](GPUMakeupComponent& program, size_t slot, size_t index) {
        const Layer& l = layers[index];
        program.setMakeupTex(materials[index], slot);
        program.setMakeupTexSize(8, 8, slot);
        program.setMakeupParams(0, 0, 0, l.strength, slot);
        program.setReplaceColor(false, slot);
        program.setCustomFactor(1, slot);
        program.setTransform(kIdentity3, slot);
        program.setViewport(l.rect[0], l.rect[1], l.rect[2], l.rect[3], slot);
    };
    auto start = [&](GPUMakeupComponent& program, const float(&rect)[4]) {
        program.setCanvas(kSize, kSize, 0, false);
        program.setGenMaskTex(mask);
        program.setRegionMaskTex(mask);
        program.setFboSize(kSize, kSize);
        program.setDrawRect(rect[0], rect[1], rect[2], rect[3]);
        program.setModelMatrix(identity);
    };
    // Both targets start filled with the skin colour, so pixels that no layer touches match as
    // well. The framebuffer is returned still bound, which the combined draw further down relies
    // on.
    auto target = [&] {
        auto fbo = FBOCache::getInstance()->fetchFBO(kSize, kSize, false);
        fbo->bindFrameBuffer();
        glClearColor(skin[0] / 255.f, skin[1] / 255.f, skin[2] / 255.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        return fbo;
    };

    // One draw per component, each reading what the one before left.
    auto separate = target();
    for (size_t i = 0; i < std::size(layers); ++i) {
        GPUMakeupComponent program(layers[i].kind.type, layers[i].kind.blend);
        // The base is the very texture being drawn into, so each layer builds on the result of the
        // previous one.
        program.setBaseTex(separate->colorTexture);
        start(program, layers[i].rect);
        setLayer(program, 0, i);
        separate->bindFrameBuffer();
        // Makes the previous draw's pixels visible to texture reads. Without the barrier, sampling
        // a texture that was just rendered to gives undefined results.
        glTextureBarrier();
        program.draw();
    }
    const std::vector<uint8_t> expected = test::readBack(*separate);
    separate->unlock();

    const MakeupLayer kinds[] = {layers[0].kind, layers[1].kind, layers[2].kind};
    GPUMakeupComponent pass(kinds);
    ASSERT_EQ(pass.layerCount(), 3u);
    auto together = target();
    pass.setBaseTex(base);
    // This is the smallest rectangle around all three layers: x from 0 to 16 and y from 2 to 14.
    // The component rectangles set in the loop below then confine each layer to its own part.
    start(pass, {0, 2, 16, 12});
    for (size_t i = 0; i < std::size(layers); ++i) {
        setLayer(pass, i, i);
        pass.setComponentRect(layers[i].rect[0], layers[i].rect[1], layers[i].rect[2], layers[i].rect[3], i);
    }
    pass.draw();
    const std::vector<uint8_t> out = test::readBack(*together);
    together->unlock();
    // If neither path drew anything, the two images would still match, so the expected image must
    // first differ from plain skin.
    EXPECT_NE(expected, uniformRGBA(kSize, kSize, skin));
    // The separate draws round to the framebuffer's precision after each layer, while the single
    // pass hands the colour on inside the shader. One step of difference is allowed for that.
    EXPECT_TRUE(test::imagesNear(expected, out, kSize, kSize, 1));

    // One layer too many rejects the whole list; it isn't cut down to the maximum.
    EXPECT_EQ(GPUMakeupComponent(std::vector<MakeupLayer>(GPUMakeupComponent::kMaxLayers + 1, {1, 0})).layerCount(),
              0u);
}

TEST_F(MakeupComponentTest, VertexDataRebuildOnlyWhenCanvasOrRectangleChange) {
    GPUMakeupComponent program(kMakeupLip, kMakeupBlendMultiply);
    program.setCanvas(1280, 720, 0, false);
    program.setDrawRect(100, 200, 300, 150);
    // Building the vertex data is what clears the dirty flag, and no draw is needed for it.
    program.setVertexAttributes();
    EXPECT_FALSE(program.verticesDirty());
    EXPECT_FLOAT_EQ(program.textureCoords()[0], 0.078125f);
    EXPECT_FLOAT_EQ(program.textureCoords()[7], 350.f / 720.f);
    // Positions are stored as x, y pairs, so index 2 is the second vertex's x: 100 + 300.
    EXPECT_FLOAT_EQ(program.positionList()[2], 400.f);

    program.setCanvas(1280, 720, 0, false);
    program.setDrawRect(100, 200, 300, 150);
    EXPECT_FALSE(program.verticesDirty()) << "the same values";
    const float x0 = program.projection()[12];
    program.setCanvas(1280, 720, 0, true);
    EXPECT_TRUE(program.verticesDirty()) << "a changed flip";
    // The projection already shows the flip although the vertex data has not been rebuilt.
    // Swapping left and right negates both the x scale and the x translation, which goes from -1
    // to 1.
    EXPECT_FLOAT_EQ(program.projection()[0], -2.f / 1280.f);
    EXPECT_FLOAT_EQ(program.projection()[12], -x0);
}

}  // namespace
}  // namespace qel::video
