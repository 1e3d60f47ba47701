// The beauty programs drawn on small frames and read back against CPU
// references of their shaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/program/gpu_beauty_edge_soften_program.h"
#include "gpu_implement/gl/program/gpu_beauty_mix_all_program.h"
#include "gpu_implement/gl/program/gpu_beauty_soften1_program.h"
#include "gpu_implement/gl/program/gpu_beauty_soften2_program.h"
#include "gpu_implement/gl/program/gpu_mask_program.h"
#include "gpu_implement/gl/program/gpu_mean_blur_program.h"
#include "synthetic_face.h"
#include "uniform_readback.h"
#include "face_landmark_texts.h"

namespace qel::video {
namespace {

using test::imagesNear;
using test::makeTexture;
using test::readBack;

// Registered during static initialisation, before the tests start. GoogleTest takes ownership of
// the environment and deletes it, so there is no delete here.
const auto* const kContext = ::testing::AddGlobalTestEnvironment(new test::ProgramContext());

// Width and height differ, so a program that mixes up its axes gives a different picture.
constexpr int kW = 64;
constexpr int kH = 48;

using Rgba = std::array<double, 4>;

// An image with values in [0, 1] and GL's clamp-to-edge lookups.
struct Image {
    int w, h;
    // RGBA, four bytes per texel, row by row.
    std::vector<uint8_t> bytes;

    // Coordinates outside the image read the nearest edge texel: x = -3 reads column 0. The
    // references can therefore step past the border as the shaders do.
    Rgba texel(int x, int y) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        const uint8_t* p = &bytes[(static_cast<size_t>(y) * w + x) * 4];
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    }
    // Bilinear lookup at texel-space position (x, y), texel centres at integers.
    Rgba bilinear(double x, double y) const {
        // floor and not a plain cast, which would round towards zero: -1.5 must split into texel
        // -2 and fraction 0.5.
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        Rgba out{};
        for (int c = 0; c < 4; ++c) {
            out[c] = (texel(x0, y0)[c] * (1 - fx) + texel(x0 + 1, y0)[c] * fx) * (1 - fy) +
                     (texel(x0, y0 + 1)[c] * (1 - fx) + texel(x0 + 1, y0 + 1)[c] * fx) * fy;
        }
        return out;
    }
};

// Builds the expected picture by calling shade once per pixel. Values are clamped to 0..1 and
// rounded to the nearest byte, so 0.5 becomes 128. This is how an 8-bit target stores a colour,
// give or take the one level the comparisons allow.
std::vector<uint8_t> render(int w, int h, const std::function<Rgba(int, int)>& shade) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgba v = shade(x, y);
            for (int c = 0; c < 4; ++c) {
                out[(static_cast<size_t>(y) * w + x) * 4 + c] =
                    static_cast<uint8_t>(std::lround(std::clamp(v[c], 0.0, 1.0) * 255));
            }
        }
    }
    return out;
}

// Bright, dark and black blocks with a little deterministic noise: neighbours
// inside a block stay well within the 30 % luma rule, across blocks well outside.
Image blocks(int seed) {
    Image img{kW, kH, std::vector<uint8_t>(kW * kH * 4)};
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            // Between -3 and 3, fixed by position and seed, so each run sees the same picture and
            // another seed shifts the pattern.
            const int noise = ((x * 7 + y * 13 + seed * 5) % 7) - 3;
            // Upper half: 200 on the left, 60 on the right. Lower half: 0 in the first 21 columns,
            // 120 in the rest.
            const int base = y < kH / 2 ? (x < kW / 2 ? 200 : 60) : (x < kW / 3 ? 0 : 120);
            uint8_t* p = &img.bytes[(static_cast<size_t>(y) * kW + x) * 4];
            // The black block gets no noise. A centre of luma 0 accepts only neighbours of luma 0,
            // so it has to be exactly black.
            const int value = base == 0 ? 0 : base + noise;
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(base == 0 ? 0 : value - 10);
            // The noise counts twice here, so the channels do not move in step. The smallest
            // result is 60 - 6 - 20 = 34, so the cast does not wrap.
            p[2] = static_cast<uint8_t>(base == 0 ? 0 : value - 20 + noise);
            // Alpha varies over the byte range independently of the colour blocks, so a program
            // that mishandles it shows up.
            p[3] = static_cast<uint8_t>((x * 37 + y * 11 + seed * 3) % 256);
        }
    }
    return img;
}

// BT.601 luma weights.
constexpr double kLumaR = 0.299, kLumaG = 0.587, kLumaB = 0.114;
double luma(const Rgba& c) { return kLumaR * c[0] + kLumaG * c[1] + kLumaB * c[2]; }

// The edge-aware 9-tap blur of the soften programs, along (dx, dy) texels.
Rgba edgeAwareMean(const Image& img, int x, int y, int dx, int dy) {
    // Weights for distances 1 to 4, used on both sides. Together with the centre they add up to 1:
    // 0.153172 + 2 * 0.423414.
    static constexpr double kSide[4] = {0.144893, 0.122649, 0.092902, 0.062970};
    const Rgba centre = img.texel(x, y);
    const double g0 = luma(centre);
    // The centre is counted in any case, so the division at the end never has a zero divisor, even
    // when all eight neighbours are refused.
    double weightSum = 0.153172;
    Rgba sum{centre[0] * weightSum, centre[1] * weightSum, centre[2] * weightSum, 0};
    for (int i = 1; i <= 4; ++i) {
        for (const int sign : {1, -1}) {
            const Rgba c = img.texel(x + sign * i * dx, y + sign * i * dy);
            // The limit is relative to the centre. A centre luma of 0.5 accepts 0.35 to 0.65,
            // while a centre of 0 accepts 0 alone. A refused tap adds neither colour nor weight.
            const double weight = std::fabs(g0 - luma(c)) <= 0.3 * g0 ? kSide[i - 1] : 0.0;
            weightSum += weight;
            for (int k = 0; k < 3; ++k) sum[k] += c[k] * weight;
        }
    }
    // Dividing by the weights actually used keeps the brightness when taps were refused.
    return {sum[0] / weightSum, sum[1] / weightSum, sum[2] / weightSum, 1.0};
}

class BeautyProgramsTest : public test::GLTest {
protected:
    void SetUp() override {
        // The base sets up first, since fetching a framebuffer needs it.
        test::GLTest::SetUp();
        target_ = FBOCache::getInstance()->fetchFBO(kW, kH, false);
        ASSERT_TRUE(target_);
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when target_ may still be null. The
        // unlock comes before the base is torn down.
        if (target_) target_->unlock();
        test::GLTest::TearDown();
    }
    std::shared_ptr<FBOBase> target_;
};

TEST_F(BeautyProgramsTest, Soften1BlursVerticallyWithinSimilarLuma) {
    const Image src = blocks(1);
    auto texture = makeTexture(src.bytes, kW, kH);
    GPUBeautySoften1Program program;
    // One texel down and none across, which makes the pass vertical. It matches dx = 0, dy = 1 in
    // the reference.
    program.setTexelOffset(0.0f, 1.0f / kH);
    drawPass(program, *target_, {{GPUBeautySoften1Program::kSrcImageTex, texture.get()}});
    const auto expected = render(kW, kH, [&](int x, int y) { return edgeAwareMean(src, x, y, 0, 1); });
    EXPECT_TRUE(imagesNear(expected, readBack(*target_), kW, kH, 1));
    // A black centre keeps only black neighbours: the black block stays black up to its edge.
    EXPECT_EQ(test::pixelAt(readBack(*target_), kW, 2, kH / 2), (test::Pixel{0, 0, 0, 255}));
}

TEST_F(BeautyProgramsTest, Soften2BlursHorizontallyAndMeasuresDetail) {
    const Image src = blocks(2);
    // Another seed than src, so mixing up the two textures changes the result.
    const Image blur = blocks(3);
    auto srcTexture = makeTexture(src.bytes, kW, kH);
    auto blurTexture = makeTexture(blur.bytes, kW, kH);
    GPUBeautySoften2Program program;
    program.setTexelOffset(1.0f / kW, 0.0f);
    program.setImageTextures(srcTexture.get(), blurTexture.get());
    drawPass(program, *target_);
    const auto expected = render(kW, kH, [&](int x, int y) {
        // The blur direction and the luma rule apply to the already blurred image. The source
        // image enters only through the detail measure below.
        Rgba mean = edgeAwareMean(blur, x, y, 1, 0);
        const Rgba in = src.texel(x, y);
        double detail = 0;
        // 7.07 squared is about 50, so a channel difference of 0.1 counts as 0.5. From about 0.141
        // (36 levels) the channel is capped at 1, so one strong channel cannot outweigh the other
        // two.
        for (int c = 0; c < 3; ++c) detail += std::min(std::pow((in[c] - mean[c]) * 7.07, 2), 1.0);
        // A third of the sum over three channels, so alpha stays below 1: three capped channels
        // give 0.9999, stored as 255.
        mean[3] = detail * 0.3333;
        return mean;
    });
    EXPECT_TRUE(imagesNear(expected, readBack(*target_), kW, kH, 1));
}

TEST_F(BeautyProgramsTest, EdgeSoftenBlursOnlyTheDetailMeasure) {
    const Image src = blocks(4);
    auto texture = makeTexture(src.bytes, kW, kH);
    GPUBeautyEdgeSoftenProgram program;
    program.setTexelOffset(1.0f / kW, 0.0f);
    program.setVarImageTex(texture.get());
    drawPass(program, *target_);
    // Centre weight, then those for distances 1 to 3 on both sides. They add up to 1, so a flat
    // alpha is kept.
    static constexpr double kWeights[4] = {0.216105938, 0.190712824, 0.131074876, 0.070159331};
    const auto expected = render(kW, kH, [&](int x, int y) {
        Rgba c = src.texel(x, y);
        // Only alpha is summed. The colour in c is passed on as it was read.
        double a = c[3] * kWeights[0];
        for (int i = 1; i <= 3; ++i) a += (src.texel(x + i, y)[3] + src.texel(x - i, y)[3]) * kWeights[i];
        c[3] = a;
        return c;
    });
    EXPECT_TRUE(imagesNear(expected, readBack(*target_), kW, kH, 1));
}

TEST_F(BeautyProgramsTest, MeanBlurAveragesACross) {
    const Image src = blocks(5);
    auto texture = makeTexture(src.bytes, kW, kH);
    GPUMeanBlurProgram program;
    program.width = kW;
    program.height = kH;
    // The taps lie at 0, 1.5 and 3 texels along each arm. The 1.5 ones fall halfway between two
    // texels and depend on bilinear filtering, hence the bilinear lookup in the reference.
    program.radius = 1.5f;
    drawPass(program, *target_, {{GPUMeanBlurProgram::kSrcImageTex, texture.get()}});
    const auto expected = render(kW, kH, [&](int x, int y) {
        Rgba sum{};
        const double offsets[][2] = {{0, 0},   {0, 1.5}, {0, 3},    {0, -1.5}, {0, -3},
                                     {1.5, 0}, {3, 0},   {-1.5, 0}, {-3, 0}};
        for (const auto& o : offsets) {
            const Rgba v = src.bilinear(x + o[0], y + o[1]);
            for (int c = 0; c < 4; ++c) sum[c] += v[c] / 9.0;
        }
        return sum;
    });
    // Two levels instead of one, since the filtered taps add the rounding of the GPU's own
    // interpolation.
    EXPECT_TRUE(imagesNear(expected, readBack(*target_), kW, kH, 2));

    // Without a size nothing is drawn, not even the clear.
    target_->bindFrameBuffer();
    // A colour the blur did not leave behind, so both a draw and a clear to another colour would
    // show.
    glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
    glClear(GL_COLOR_BUFFER_BIT);
    target_->unbindFrameBuffer();
    // Compares with what was read back and not with computed bytes, so the equality can be exact.
    const std::vector<uint8_t> before = readBack(*target_);
    program.width = 0;
    drawPass(program, *target_);
    EXPECT_EQ(readBack(*target_), before);
}

TEST_F(BeautyProgramsTest, GuardedSettersKeepThePreviousValue) {
    using Setter = void (GPUBeautyMixAllProgram::*)(float);
    struct Case {
        const char* name;
        // A pointer to a member function, so one loop can drive all five setters.
        Setter setter;
        const char* uniform;
        float value;
        bool taken;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The table puts the limits of blurAlpha slightly outside 0..1 and excludes them: 1.0005 is
    // taken, 1.001 and -0.001 are not. NaN has to be refused too. For setBrightFactor even 5.0 is
    // taken.
    const Case cases[] = {
        {"blur_alpha_1", &GPUBeautyMixAllProgram::setBlurAlpha, "blurAlpha", 1.0f, true},
        {"blur_alpha_just_inside", &GPUBeautyMixAllProgram::setBlurAlpha, "blurAlpha", 1.0005f, true},
        {"blur_alpha_bound", &GPUBeautyMixAllProgram::setBlurAlpha, "blurAlpha", 1.001f, false},
        {"blur_alpha_nan", &GPUBeautyMixAllProgram::setBlurAlpha, "blurAlpha", nan, false},
        {"blur_alpha_low_bound", &GPUBeautyMixAllProgram::setBlurAlpha, "blurAlpha", -0.001f, false},
        {"sharpen_0", &GPUBeautyMixAllProgram::setSharpen, "sharpen", 0.0f, true},
        {"sharpen_1_1", &GPUBeautyMixAllProgram::setSharpen, "sharpen", 1.1f, false},
        {"ruddy_0_49", &GPUBeautyMixAllProgram::setRuddyDegree, "ruddyDegree", 0.49f, true},
        {"ruddy_negative", &GPUBeautyMixAllProgram::setRuddyDegree, "ruddyDegree", -0.5f, false},
        {"white_1", &GPUBeautyMixAllProgram::setWhiteDegree, "whiteDegree", 1.0f, true},
        {"white_1_049", &GPUBeautyMixAllProgram::setWhiteDegree, "whiteDegree", 1.049f, false},
        {"contrast_minus_1", &GPUBeautyMixAllProgram::setContrast, "contrast", -1.0f, true},
        {"contrast_low_bound", &GPUBeautyMixAllProgram::setContrast, "contrast", -1.001f, false},
        {"contrast_high_bound", &GPUBeautyMixAllProgram::setContrast, "contrast", 1.001f, false},
        {"bright_factor_unguarded", &GPUBeautyMixAllProgram::setBrightFactor, "bright_factor", 5.0f, true},
    };
    // One program serves all cases. That works because each case first writes 0.25, a value each
    // setter accepts, and then the value under test.
    GPUBeautyMixAllProgram program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (program.*c.setter)(0.25f);
        (program.*c.setter)(c.value);
        // Compares exactly: a refused value must leave the 0.25 written just before.
        EXPECT_EQ(test::uniformFloat(program, c.uniform), c.taken ? c.value : 0.25f);
    }
}

// One-colour inputs for the final pass, so every lookup reads the same value.
struct MixInputs {
    std::array<uint8_t, 4> src;
    std::array<uint8_t, 4> blur;  // alpha: the detail measure
    uint8_t skin;                 // template alpha
};

// Sets each value the final pass uses in this test, so a program shared between cases carries
// nothing over. Steps other than smoothing are turned off, which leaves the weight computed by
// smoothingWeight as the only influence.
std::vector<uint8_t> drawMix(GPUBeautyMixAllProgram& program, FBOBase& target, const MixInputs& in, float blurAlpha) {
    // Fills a texture with one colour by repeating its four bytes.
    auto solid = [](std::array<uint8_t, 4> c, int w, int h) {
        std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = c[i % 4];
        return makeTexture(bytes, w, h);
    };
    auto src = solid(in.src, kW, kH);
    // Half the frame size. As the texture has one colour, the scaling does not affect the values.
    auto blur = solid(in.blur, kW / 2, kH / 2);
    auto skin = solid({0, 0, 0, in.skin}, 2, 2);
    // Takes raw pointers, so src, blur and skin have to live until the draw is done. They last to
    // the end of this function.
    GPUBeautyMixAllProgram::Textures textures;
    textures.src = src.get();
    textures.blur = blur.get();
    textures.specMask = skin.get();
    program.setTextures(textures);
    // A zero matrix sends all pixels to the same template position. The template has one colour,
    // so it does not matter which one.
    const std::array<float, 9> anywhere{};
    program.setMaskTransform(anywhere, kW, kH, 2, 2);
    program.setTexelOffset(1.0f / kW, 1.0f / kH);
    program.setFbEnable(0.0f);
    program.setBlurAlpha(blurAlpha);
    program.setSharpen(0.0f);
    program.setAutoSharpen(false);
    program.setContrast(0.0f);
    program.setBrightFactor(0.0f);
    program.setRuddyDegree(0.0f);
    program.setWhiteDegree(0.0f);
    program.setEnableLut(0);
    program.setEnableDebugMask(false);
    program.setBrightenEye(0.0f);
    program.setEyePouch(0.0f);
    program.setNasolabialFold(0.0f);
    program.setWhitenTeeth(0.0f);
    program.setFrequencyRange();
    drawPass(program, target);
    return readBack(target);
}

// The smoothing weight of the final pass for flat inputs, without sharpening.
double smoothingWeight(const MixInputs& in, double blurAlpha) {
    const double red = in.src[0] / 255.0, meanRed = in.blur[0] / 255.0, detail = in.blur[3] / 255.0;
    // Rises from 0 to 1 with the darker of the source red and the blurred red less 0.1. A blurred
    // red of 180 gives (0.706 - 0.1 - 0.2) * 4 = 1.62, clamped to 1. A blurred red of 40 gives a
    // negative value and so 0: no smoothing.
    const double p = std::clamp((std::min(red, meanRed - 0.1) - 0.2) * 4.0, 0.0, 1.0);
    // Detail 0 leaves the factor at 1, detail 1 lowers it to 1 - 1 / 1.1 = 0.09.
    double k = (1.0 - detail / (detail + 0.1)) * p * blurAlpha;
    // Weak weights are reduced further, in bands: 1.0 stays 1.0, 0.6 becomes 0.54, and 0.06
    // becomes about 0.005. The comparisons are strict, so exactly 0.8 falls in the 0.9 band.
    k *= k > 0.8 ? 1.0 : k > 0.5 ? 0.9 : k > 0.1 ? 0.5 : 0.08;
    // The template alpha scales the result, so 0 switches smoothing off and 128 leaves about half.
    return std::clamp(k * in.skin / 255.0, 0.0, 1.0);
}

TEST_F(BeautyProgramsTest, MixAllSmoothsFlatSkinTowardsTheBlur) {
    struct Case {
        const char* name;
        MixInputs in;
        float blurAlpha;
    };
    // Each case picks out one factor of the weight. half_strength_band has k = 0.6 * 0.9 = 0.54,
    // so red becomes 200 - 20 * 0.54 = 189. template_edge has 0.68 * 0.9 * 0.50 = 0.31, so red
    // becomes 200 - 80 * 0.31 = 175. strong_detail_keeps_input moves red by less than half a
    // level, which rounds back to 200.
    const Case cases[] = {
        {"all_strengths_zero_return_input", {{200, 150, 120, 255}, {120, 90, 60, 0}, 255}, 0.0f},
        {"flat_skin_takes_the_blur", {{200, 150, 120, 255}, {180, 130, 100, 0}, 255}, 1.0f},
        {"half_strength_band", {{200, 150, 120, 255}, {180, 130, 100, 0}, 255}, 0.6f},
        {"strong_detail_keeps_input", {{200, 150, 120, 255}, {120, 90, 60, 255}, 255}, 1.0f},
        {"dark_red_is_not_skin", {{50, 150, 120, 255}, {40, 130, 100, 0}, 255}, 1.0f},
        {"outside_the_template", {{200, 150, 120, 255}, {120, 90, 60, 0}, 0}, 1.0f},
        {"template_edge", {{200, 150, 120, 255}, {120, 90, 60, 0}, 128}, 1.0f},
    };
    GPUBeautyMixAllProgram program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The inputs are flat, so one weight holds for the whole frame.
        const double k = smoothingWeight(c.in, c.blurAlpha);
        const auto expected = render(kW, kH, [&](int, int) {
            Rgba out{1, 1, 1, 1};
            // A linear mix: k = 0 gives the source, k = 1 the blur. Alpha is expected to be
            // opaque.
            for (int ch = 0; ch < 3; ++ch) out[ch] = (c.in.src[ch] + (c.in.blur[ch] - c.in.src[ch]) * k) / 255.0;
            return out;
        });
        EXPECT_TRUE(imagesNear(expected, drawMix(program, *target_, c.in, c.blurAlpha), kW, kH, 1));
    }
}

// The mask of the synthetic face (320 x 240) probed at the centres of its parts.
using FaceMaskProgramTest = test::GLTest;

TEST_F(FaceMaskProgramTest, PartsDrawTheirColoursAtTheirCentres) {
    struct Probe {
        const char* name;
        int x, y;
        std::array<int, 4> rgba;  // -1: any value in (16, 255)
    };
    struct Case {
        const char* name;
        // Flags joined with |. They decide which parts are drawn with a colour of their own.
        int request;
        std::vector<Probe> probes;
    };
    // Skin is marked by alpha alone and its colour is black. The grey of features that are not
    // treated has alpha 0, so they do not count as skin.
    const std::array<int, 4> skin = {0, 0, 0, 255}, grey = {13, 13, 13, 0}, none = {0, 0, 0, 0};
    // The same places are probed under both requests. The eye at (120, 95) is grey until
    // kMaskBrightenEye is set and then blue. The point under the eye at (120, 114) is plain skin
    // until the pouch is requested, and then gains green while keeping its alpha.
    const Case cases[] = {
        {"face_only",
         kMaskFace,
         {{"cheek", 105, 135, skin},
          {"forehead", 160, 40, skin},
          {"nose", 160, 115, skin},
          {"outside", 20, 20, none},
          {"eye", 120, 95, grey},
          {"brow", 120, 70, grey},
          {"upper_lip", 160, 157, grey},
          {"open_mouth_without_teeth", 160, 166, grey},
          {"under_eye", 120, 114, skin}}},
        {"every_part",
         kMaskFace | kMaskBrightenEye | kMaskEyePouch | kMaskWhitenTeeth,
         {{"bright_eye", 120, 95, {0, 0, 252, 0}},
          {"right_bright_eye", 200, 95, {0, 0, 252, 0}},
          {"teeth", 160, 166, {102, 0, 102, 0}},
          {"eye_pouch", 120, 114, {0, -1, 0, 255}},
          {"cheek", 105, 135, skin}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto target = FBOCache::getInstance()->fetchFBO(320, 240, false);
            ASSERT_TRUE(target);
            GPUMaskProgram program;
            // The probe positions are pixels of a 320 x 240 frame, so the mesh size and the target
            // have to agree with that.
            program.mesh.width = 320;
            program.mesh.height = 240;
            program.mesh.requestFlags = c.request;
            const FaceLandmarks face = test::landmarksOf(test::landmarkText(test::syntheticFace()));
            program.mesh.updateLandmarks(face.faces[0].read(), {});
            drawPass(program, *target);
            const std::vector<uint8_t> pixels = readBack(*target);
            for (const Probe& probe : c.probes) {
                SCOPED_TRACE(probe.name);
                const test::Pixel p = test::pixelAt(pixels, 320, probe.x, probe.y);
                for (int ch = 0; ch < 4; ++ch) {
                    // For the pouch only a range is checked: 17 to 209.
                    if (probe.rgba[ch] < 0) {
                        EXPECT_GT(p[ch], 16);
                        EXPECT_LT(p[ch], 210);
                    } else {
                        EXPECT_NEAR(p[ch], probe.rgba[ch], 1) << "channel " << ch;
                    }
                }
            }
            // Each case fetches its own target and releases it here, after the pixels have been
            // copied out.
            target->unlock();
        }
    }
}

// Deterministic bytes of every value, for inputs whose content only has to
// be the same in two draws.
std::shared_ptr<GLTexture> noiseTexture(int w, int h, uint32_t seed) {
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
    for (uint8_t& b : bytes) {
        // A linear congruential generator. It relies on unsigned arithmetic wrapping at 32 bits,
        // which the language defines. The seed is a copy, so a call with the same arguments gives
        // the same texture.
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat after short periods.
        b = static_cast<uint8_t>(seed >> 24);
    }
    return makeTexture(bytes, w, h);
}

// The whole-texel forms of the second and third blur passes against their
// filtering forms on the same inputs, at the sizes and steps the effect uses.
TEST_F(BeautyProgramsTest, WholeTexelBlurFormsDrawWhatTheFilteringFormsDraw) {
    auto src = noiseTexture(kW, kH, 1);
    auto blur = noiseTexture(kW, kH, 2);
    for (const bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        // One whole texel along one axis and 0 along the other. The whole-texel forms are compared
        // only at such steps.
        const float dx = horizontal ? 1.0f / kW : 0.0f;
        const float dy = horizontal ? 0.0f : 1.0f / kH;
        // Filled in loop order: entry 0 holds the filtering form, entry 1 the whole-texel form.
        std::vector<std::vector<uint8_t>> soften2;
        std::vector<std::vector<uint8_t>> edge;
        for (const bool wholeTexels : {false, true}) {
            GPUBeautySoften2Program second(wholeTexels);
            second.setTexelOffset(dx, dy);
            second.setImageTextures(src.get(), blur.get());
            drawPass(second, *target_);
            // Read back at once, because the next program draws into the same target.
            soften2.push_back(readBack(*target_));
            GPUBeautyEdgeSoftenProgram third(wholeTexels);
            third.setTexelOffset(dx, dy);
            third.setVarImageTex(blur.get());
            drawPass(third, *target_);
            edge.push_back(readBack(*target_));
        }
        EXPECT_TRUE(imagesNear(soften2[0], soften2[1], kW, kH, 1));
        EXPECT_TRUE(imagesNear(edge[0], edge[1], kW, kH, 1));
    }
}

// The texel-kernel form of the detail-measure blur against the filtering form
// at fractional steps: the final pass's row step on the blur-size image at
// both blur scales, and a whole texel.
TEST_F(BeautyProgramsTest, TexelKernelBlurDrawsWhatTheFilteredStepDraws) {
    auto blur = noiseTexture(kW, kH, 3);
    for (const float texels : {0.7f, 0.5f, 1.0f}) {
        for (const bool horizontal : {true, false}) {
            SCOPED_TRACE(testing::Message() << texels << (horizontal ? " horizontal" : " vertical"));
            // A step of 0.7 texels is 0.7 / 64 of the width, so the lookups fall between texels
            // and the filtering form blends neighbours.
            const float dx = horizontal ? texels / kW : 0.0f;
            const float dy = horizontal ? 0.0f : texels / kH;
            GPUBeautyEdgeSoftenProgram filtered;
            filtered.setTexelOffset(dx, dy);
            filtered.setVarImageTex(blur.get());
            drawPass(filtered, *target_);
            const std::vector<uint8_t> expected = readBack(*target_);
            GPUBeautyEdgeSoftenProgram kernel(GPUBeautyEdgeSoftenProgram::TexelKernel{});
            kernel.setTexelOffset(dx, dy);
            // The step in texels, which has to match the offset set just above. That offset is the
            // same length as a fraction of the image size.
            kernel.setFractionalStep(texels);
            kernel.setVarImageTex(blur.get());
            drawPass(kernel, *target_);
            EXPECT_TRUE(imagesNear(expected, readBack(*target_), kW, kH, 1));
        }
    }
}

// Values for the final pass that switch on every step but those under test.
struct MixSteps {
    // The first four have no default and the last three do. The case table fills them by position,
    // so a new field in the middle would shift the values, and a short row keeps the brightness,
    // pouch and fold defaults.
    float fbEnable;
    float brightenEye;
    float whitenTeeth;
    float contrast;
    float brightFactor = 0.02f;
    float eyePouch = 0.5f;
    float nasolabialFold = 0.5f;
};

void setMixValues(GPUBeautyMixAllProgram& program, const MixSteps& steps) {
    // Column by column: x is scaled by 0.125 and y by 0.16. The 64 x 48 frame is thus spread over
    // 8 x 7.68 of the 8 x 8 template, and the template noise varies across the picture.
    const std::array<float, 9> scale = {0.125f, 0, 0, 0, 0.16f, 0, 0, 0, 1};
    program.setMaskTransform(scale, kW, kH, 8, 8);
    program.setTexelOffset(1.0f / kW, 1.0f / kH);
    program.setFbEnable(steps.fbEnable);
    program.setBlurAlpha(0.8f);
    program.setSharpen(0.3f);
    // Smoothing, sharpening, ruddiness, whitening and the lookup table stay on in all cases, so
    // the forms are compared with the other steps at work.
    program.setAutoSharpen(true);
    program.setContrast(steps.contrast);
    program.setBrightFactor(steps.brightFactor);
    program.setRuddyDegree(0.2f);
    program.setWhiteDegree(0.5f);
    program.setEnableLut(1);
    program.setEnableDebugMask(false);
    program.setBrightenEye(steps.brightenEye);
    program.setEyePouch(steps.eyePouch);
    program.setNasolabialFold(steps.nasolabialFold);
    program.setWhitenTeeth(steps.whitenTeeth);
    program.setFrequencyRange();
}

// A face mask with a blue eye, purple teeth (0.4, 0, 0.4, 0) and opaque black
// skin side by side inside the rectangle, transparent black outside it.
std::shared_ptr<GLTexture> regionMask(int x0, int y0, int x1, int y1) {
    std::vector<uint8_t> bytes(static_cast<size_t>(kW) * kH * 4, 0);
    // x1 and y1 are exclusive. A mask from 20 to 44 has bands of 8: eye 20..27, teeth 28..35, skin
    // 36..43. When the width does not divide by three, the skin band takes the rest, as with 64
    // columns, where it gets 22.
    const int third = (x1 - x0) / 3;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            uint8_t* p = &bytes[(static_cast<size_t>(y) * kW + x) * 4];
            if (x < x0 + third) {
                p[2] = 200;
            } else if (x < x0 + 2 * third) {
                // 102 / 255 is 0.4.
                p[0] = 102;
                p[2] = 102;
            } else {
                p[3] = 255;
            }
        }
    }
    return makeTexture(bytes, kW, kH);
}

// The final pass draws through lean forms; the full program (its plain draw)
// must give the same picture for every mix of the steps the forms leave out,
// and with a face-detail area that holds the whole non-empty mask.
TEST_F(BeautyProgramsTest, MixAllFormsDrawWhatTheFullProgramDraws) {
    struct Case {
        const char* name;
        MixSteps steps;
        bool maskInCentre;  // else over the whole frame
        bool useArea;
    };
    // Rows with four numbers keep the default brightness, pouch and fold, while rows with seven
    // set them too. The 0.01 rows sit right at a threshold, where a lean form could choose
    // differently from the full program.
    const Case cases[] = {
        {"all_steps_off", {1.0f, 0.0f, 0.0f, 0.0f}, false, false},
        {"eye_and_teeth", {1.0f, 0.6f, 0.7f, 0.0f}, false, false},
        {"teeth_only", {1.0f, 0.0f, 0.7f, 0.0f}, false, false},
        {"contrast_up", {1.0f, 0.0f, 0.0f, 0.8f}, false, false},
        {"contrast_down_with_eye", {1.0f, 0.6f, 0.0f, -0.8f}, false, false},
        {"face_path_off_with_strengths", {0.0f, 0.6f, 0.7f, 0.0f}, false, false},
        {"eye_at_threshold", {1.0f, 0.01f, 0.0f, 0.0f}, false, false},
        {"area_around_the_mask", {1.0f, 0.6f, 0.7f, 0.0f}, true, true},
        {"area_with_contrast", {1.0f, 0.6f, 0.7f, 0.5f}, true, true},
        {"brightness_pouch_and_fold_off", {1.0f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f}, false, false},
        {"pouch_only", {1.0f, 0.0f, 0.0f, 0.8f, 0.0f, 0.5f, 0.0f}, false, false},
        {"fold_at_threshold", {1.0f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f, 0.01f}, false, false},
        {"brightness_without_pouch_and_fold", {1.0f, 0.0f, 0.0f, 0.8f, -0.3f, 0.0f, 0.0f}, false, false},
        {"brightness_pouch_and_fold_off_in_the_area", {1.0f, 0.6f, 0.7f, 0.5f, 0.0f, 0.0f, 0.0f}, true, true},
    };
    // The centre mask spans x 20..44, y 16..32; the area adds two texels.
    auto wholeMask = regionMask(0, 0, kW, kH);
    auto centreMask = regionMask(20, 16, 44, 32);
    // The content is arbitrary but fixed. Varied texels make a wrong lookup in one of the forms
    // visible, which a flat colour would hide.
    auto src = noiseTexture(kW, kH, 3);
    auto blur = noiseTexture(kW / 2, kH / 2, 4);
    auto lut64 = noiseTexture(512, 512, 5);
    auto lut17 = noiseTexture(289, 17, 6);
    auto tooth = noiseTexture(64, 64, 7);
    auto skin = noiseTexture(8, 8, 8);
    GPUBeautyMixAllProgram program;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // lut17 fills two slots. This does no harm, as both draws read the same textures.
        program.setTextures({src.get(), blur.get(), lut17.get(), lut17.get(), tooth.get(), skin.get()});
        program.setMask(c.maskInCentre ? centreMask.get() : wholeMask.get());
        setMixValues(program, c.steps);
        if (c.useArea) {
            // Left, top, width and height. The mask from 20 to 44 and 16 to 32, widened by two
            // texels on each side, runs from 18 to 46 and 14 to 34, hence 28 by 20.
            program.setFaceDetailArea(18, 14, 28, 20);
        } else {
            // The program is shared by the cases, so the area of an earlier case has to be taken
            // back. It would not hold the mask that covers the whole frame.
            program.clearFaceDetailArea();
        }
        drawPass(program, *target_);
        // Has to be read before the second draw, which overwrites the same target.
        const std::vector<uint8_t> lean = readBack(*target_);
        target_->bindFrameBuffer();
        // The qualified name calls the base class draw directly and so bypasses the override that
        // selects a lean form. The values and textures are those of the draw before. As drawPass
        // is not used here, the target is bound and unbound by hand.
        program.GLProgram::draw();
        target_->unbindFrameBuffer();
        EXPECT_TRUE(imagesNear(readBack(*target_), lean, kW, kH, 1));
    }
}

}  // namespace
}  // namespace qel::video
