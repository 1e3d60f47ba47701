/*
 * Draws known colours through the colour enhancement and compares the pixels read back with a
 * double-precision reference, with the input itself, or with a second way of drawing the same
 * curve. The fixture holds one enabled effect, and its helper lays colours out as patches, sets
 * both parameters, draws once and samples the patches. A parameter set on the engine counts only
 * after UpdateParams, so that call comes before each draw or check that depends on it. The last
 * two tests also run the shader program directly with uniforms set by hand.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "colour_oracles.h"
#include "effect_harness.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/effect/effect_color_enhance.h"
#include "gpu_implement/gl/program/gpu_color_enhance_program.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "gpu_implement/gl/resources/module_resources.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {
namespace {

using test::Pixel;
using test::Rgb;

// One 8 x 8 patch per colour, side by side.
constexpr int kPatch = 8;

// Builds a tightly packed RGBA strip, 8 rows high and 8 pixels wide per colour, so three colours
// give 24 x 8 pixels.
std::vector<uint8_t> patches(const std::vector<Pixel>& colours) {
    const int w = kPatch * static_cast<int>(colours.size());
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * kPatch * 4);
    for (int y = 0; y < kPatch; ++y)
        for (int x = 0; x < w; ++x) {
            // Integer division picks the patch: x = 17 falls in patch 2, the third colour, on
            // every row.
            const Pixel& c = colours[x / kPatch];
            std::copy(c.begin(), c.end(), rgba.begin() + (static_cast<size_t>(y) * w + x) * 4);
        }
    return rgba;
}

// Scales bytes to 0..1 for the reference functions; alpha is dropped.
Rgb unit(const Pixel& p) { return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0}; }

// Distance from grey in Lab units. The helper stores a and b in 0..1 with grey at 0.5, so they are
// centred and stretched by 254 first; a neutral colour gives about 0.
double chromaOf(const Pixel& p) {
    const test::Lab lab = test::rgbToLab(unit(p));
    return std::hypot((lab.a - 0.5) * 254, (lab.b - 0.5) * 254);
}

class ColorEnhanceEffectTest : public test::EffectTest<EffectColorEnhance> {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the lines below would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        set(keys::color_enhance::kGroup, keys::color_enhance::kEnable, 1);
        effect_->UpdateParams();
        ASSERT_TRUE(effect_->enabled);
        // The tests with protection above 0 depend on the skin table, so a table that did not load
        // stops them here and not as an odd colour difference later.
        ASSERT_TRUE(effect_->hasSkinTable());
    }

    // The centre pixel of each patch after one draw.
    std::vector<Pixel> enhance(const std::vector<Pixel>& colours, float strength, float skinProtect) {
        set(keys::color_enhance::kGroup, keys::color_enhance::kStrength, strength);
        set(keys::color_enhance::kGroup, keys::color_enhance::kSkinProtect, skinProtect);
        effect_->UpdateParams();
        const int w = kPatch * static_cast<int>(colours.size());
        const test::Drawn drawn = test::drawOnce(*effect_, patches(colours), w, kPatch);
        // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
        // returning void.
        EXPECT_EQ(drawn.status, kVeOk);
        std::vector<Pixel> out;
        // Samples at x = 8i + 4, y = 4: patch 2 covers x 16 to 23 and is read at 20, at least
        // three pixels away from its neighbours' colours.
        for (size_t i = 0; i < colours.size(); ++i)
            out.push_back(test::pixelAt(drawn.rgba, w, static_cast<int>(i) * kPatch + kPatch / 2, kPatch / 2));
        return out;
    }
};

// Without skin protection the table plays no part, so every pixel follows the
// reference of the Lab chroma curve.
TEST_F(ColorEnhanceEffectTest, FollowsTheChromaCurve) {
    const std::vector<Pixel> colours = {
        {200, 40, 40, 255}, {40, 160, 60, 255},   {50, 60, 200, 255},  {180, 160, 200, 255},
        {30, 20, 10, 255},  {128, 130, 126, 255}, {240, 230, 40, 255}, {90, 120, 100, 255},
    };
    struct Case {
        const char* name;
        float strength;
    } cases[] = {
        {"strength 0 only converts", 0.0f},
        {"default strength", 0.5f},
        {"full strength", 1.0f},
        {"negative lowers the chroma", -0.5f},
        {"far negative ends at grey", -10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Pixel> out = enhance(colours, c.strength, 0.0f);
        for (size_t i = 0; i < colours.size(); ++i) {
            // The reference is neither rounded nor in bytes, so it is scaled by 255 here; two
            // levels leave room for byte rounding and the trip through Lab and back.
            const Rgb expected = test::colourEnhance(unit(colours[i]), c.strength, 0.0, 0.0);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(out[i][ch], expected[ch] * 255, 2) << "colour " << i << " channel " << ch;
        }
    }
    // Chroma is a length without a sign, so a red pushed through grey into its opposite hue would
    // measure large again. A value below 2 shows that it stopped at grey.
    const std::vector<Pixel> greyed = enhance(colours, -10.0f, 0.0f);
    EXPECT_LT(chromaOf(greyed[0]), 2.0) << "the hue is not flipped past grey";
}

// A grey has no chroma to strengthen, so it must come back within one level even at full strength.
// Black and white cover the ends of the range, where an overshoot would be clipped.
TEST_F(ColorEnhanceEffectTest, GreyStaysGrey) {
    const std::vector<Pixel> greys = {
        {0, 0, 0, 255}, {30, 30, 30, 255}, {128, 128, 128, 255}, {200, 200, 200, 255}, {255, 255, 255, 255}};
    for (const float strength : {0.5f, 1.0f}) {
        const std::vector<Pixel> out = enhance(greys, strength, 1.0f);
        for (size_t i = 0; i < greys.size(); ++i)
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out[i][ch], greys[i][ch], 1) << "grey " << int(greys[i][0]);
    }
}

// Unlike the strength 0 case above, this runs with skin protection fully on and includes a skin
// tone, so protection must not shift colours by itself.
TEST_F(ColorEnhanceEffectTest, StrengthZeroIsTheInput) {
    const std::vector<Pixel> colours = {
        {200, 40, 40, 255}, {202, 154, 121, 255}, {50, 60, 200, 255}, {12, 200, 90, 255}};
    const std::vector<Pixel> out = enhance(colours, 0.0f, 1.0f);
    for (size_t i = 0; i < colours.size(); ++i)
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out[i][ch], colours[i][ch], 2) << "colour " << i;
}

// A skin tone and a colour of the same lightness and chroma on the far side of
// grey: the skin tone gains less chroma.
TEST_F(ColorEnhanceEffectTest, SkinIsSpared) {
    const Pixel skin = {202, 154, 121, 255};
    const test::Lab lab = test::rgbToLab(unit(skin));
    // Negating the centred a and b turns the hue by half a circle while lightness and chroma stay
    // the same.
    const Rgb opposite = test::labToRgb(lab.L * 100, -(lab.a - 0.5) * 254, -(lab.b - 0.5) * 254);
    const Pixel other = {test::toByte(opposite[0]), test::toByte(opposite[1]), test::toByte(opposite[2]), 255};
    // Rounding to bytes, or clipping a colour outside the RGB range, could change the chroma; the
    // gains below are comparable only if both start about equal.
    ASSERT_NEAR(chromaOf(other), chromaOf(skin), 1.0);

    const std::vector<Pixel> out = enhance({skin, other}, 1.0f, 1.0f);
    const double skinGain = chromaOf(out[0]) - chromaOf(skin);
    const double otherGain = chromaOf(out[1]) - chromaOf(other);
    // This lower bound gives the next check its meaning: if nothing were enhanced, both gains
    // would be near zero and their ratio would say nothing.
    EXPECT_GT(otherGain, 5.0);
    EXPECT_LT(skinGain, otherGain / 2) << "skin " << skinGain << ", other " << otherGain;
}

// Only a positive int enables the effect; a bool or a float does not, even when it equals 1. The
// float case follows an enabled state, so it also shows that a wrong type switches the effect off
// and does not keep the previous value.
TEST_F(ColorEnhanceEffectTest, EnableAndResults) {
    struct Case {
        const char* name;
        VEValue value;
        bool enabled;
    } cases[] = {
        {"int 1", VEValue(1), true},       {"int 0", VEValue(0), false},        {"int 2", VEValue(2), true},
        {"negative", VEValue(-1), false},  {"bool true", VEValue(true), false}, {"int 1 again", VEValue(1), true},
        {"float 1", VEValue(1.0f), false},
    };
    for (const Case& c : cases) {
        engine_.SetParameter(keys::color_enhance::kGroup, keys::color_enhance::kEnable, c.value);
        effect_->UpdateParams();
        EXPECT_EQ(effect_->enabled, c.enabled) << c.name;
    }

    // Checked in this order: framebuffer, input texture, enabled.
    EffectColorEnhance effect;
    auto fbo = FBOCache::getInstance()->fetchFBO(8, 8, false);
    auto texture = test::makeTexture(test::solidRGBA(8, 8, {1, 2, 3, 255}), 8, 8);
    EXPECT_EQ(effect.Draw(nullptr), kVeBadArgument);
    effect.SetOutputFBO(fbo);
    // Both the texture and the enabled flag are missing here, so the status tells which of them is
    // checked first.
    EXPECT_EQ(effect.Draw(nullptr), kVeNotInitialized) << "even while disabled";
    effect.SetInputTexture(texture);
    EXPECT_EQ(effect.Draw(nullptr), kVeNotReady);
    effect.enabled = true;
    EXPECT_EQ(effect.Draw(nullptr), kVeOk) << "the frame itself is not read";
    // The effect lets go of the buffer before the test unlocks it.
    effect.SetOutputFBO(nullptr);
    fbo->unlock();
}

// The pass fetches its input when it has the output's size; the plain program
// draw, which filters, must give the same picture on noise.
TEST_F(ColorEnhanceEffectTest, WholeTexelFormDrawsWhatTheFilteringFormDraws) {
    constexpr int kW = 48;
    constexpr int kH = 32;
    // A fixed seed gives the same bytes on every run. The unsigned product wraps modulo 2^32, and
    // the top byte is used because the low bits of such a generator repeat quickly. Seed 1 first
    // becomes 1015568748, which yields 60.
    auto noise = [](int w, int h, uint32_t seed) {
        std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4);
        for (uint8_t& b : bytes) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24);
        }
        return test::makeTexture(bytes, w, h);
    };
    auto input = noise(kW, kH, 1);
    // Noise in place of the real skin table makes neighbouring texels differ strongly, so a small
    // shift in either lookup would show up.
    auto skin = noise(512, 512, 2);
    auto target = FBOCache::getInstance()->fetchFBO(kW, kH, false);
    ASSERT_TRUE(target);
    {
        GPUColorEnhanceProgram program;
        program.SetUniformTexture(GPUColorEnhanceProgram::kSourceSampler, input.get());
        program.SetUniformTexture(GPUColorEnhanceProgram::kSkinSampler, skin.get());
        program.setColorStep(0.8f);
        program.setSuppressCoef(0.7f);
        program.setCurveParams(0.15f, 2.5f, 14.631269f);
        program.setMaxRange(90.0f);
        drawPass(program, *target);
        // Both draws go to the same target, so the first picture must be copied out before the
        // second overwrites it.
        const std::vector<uint8_t> fetched = test::readBack(*target);
        target->bindFrameBuffer();
        // The qualified name bypasses virtual dispatch and runs the base class draw, even where
        // the program overrides it.
        program.GLProgram::draw();
        target->unbindFrameBuffer();
        EXPECT_TRUE(test::imagesNear(test::readBack(*target), fetched, kW, kH, 1));
    }
    target->unlock();
}

// The pass looks every pixel up in a table of the curve; on colours from all
// over the cube it stays within one level of the curve drawn per pixel but for
// a few colours in 100,000.
TEST_F(ColorEnhanceEffectTest, TableGivesWhatThePerPixelCurveGives) {
    // 320 x 240 gives 76,800 pixels: the lattice takes the first 37 * 37 * 37 = 50,653 and random
    // colours fill the other 26,147.
    constexpr int kW = 320;
    constexpr int kH = 240;
    std::vector<uint8_t> colours(static_cast<size_t>(kW) * kH * 4, 255);
    uint32_t seed = 7;
    for (int i = 0; i < kW * kH; ++i) {
        uint8_t* p = &colours[static_cast<size_t>(i) * 4];
        // A 7-level lattice of the whole cube first, then random colours.
        if (i < 37 * 37 * 37) {
            // The index is read as three base-37 digits, red changing fastest, each times 7, so
            // channels run from 0 to 252. For example, i = 1410 has digits 4, 1, 1 and gives (28,
            // 7, 7).
            p[0] = static_cast<uint8_t>(std::min(255, i % 37 * 7));
            p[1] = static_cast<uint8_t>(std::min(255, i / 37 % 37 * 7));
            p[2] = static_cast<uint8_t>(std::min(255, i / (37 * 37) * 7));
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1664525u + 1013904223u;
            p[c] = static_cast<uint8_t>(seed >> 24);
        }
    }
    // Loads the effect's own skin table resource, so that the directly drawn program and the
    // effect work from the same skin data.
    const std::span<const uint8_t> png = ModuleResources::find(EffectColorEnhance::kSkinTableResource);
    const auto skinImage = ImageUtil::loadPngFromMemory(png.data(), static_cast<uint32_t>(png.size()), true);
    ASSERT_TRUE(skinImage);
    auto skin = test::makeTexture(skinImage->data, skinImage->width, skinImage->height);
    auto input = test::makeTexture(colours, kW, kH);
    auto target = FBOCache::getInstance()->fetchFBO(kW, kH, false);
    ASSERT_TRUE(target);
    struct Case {
        const char* name;
        float strength;
        float skinProtect;
        int worst;  // levels, in a few saturated colours where the curve bends sharply
    } cases[] = {
        {"default", 0.5f, 1.0f, 2},
        {"full strength, half protection", 1.0f, 0.5f, 4},
        {"negative", -0.5f, 1.0f, 2},
        {"strength 0", 0.0f, 1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GPUColorEnhanceProgram program;
        program.SetUniformTexture(GPUColorEnhanceProgram::kSourceSampler, input.get());
        program.SetUniformTexture(GPUColorEnhanceProgram::kSkinSampler, skin.get());
        program.setColorStep(c.strength);
        program.setSuppressCoef(c.skinProtect);
        // The program is used without the effect here, so the curve constants and the range are
        // given by hand; they have to agree with the effect's, or the comparison would measure
        // that difference instead of the table's error.
        program.setCurveParams(0.15f, 2.5f, 14.631269f);
        program.setMaxRange(90.0f);
        drawPass(program, *target);
        // The per-pixel result serves as the reference for the effect's draw with the same
        // strength and protection.
        const std::vector<uint8_t> perPixel = test::readBack(*target);

        set(keys::color_enhance::kGroup, keys::color_enhance::kStrength, c.strength);
        set(keys::color_enhance::kGroup, keys::color_enhance::kSkinProtect, c.skinProtect);
        effect_->UpdateParams();
        const test::Drawn drawn = test::drawOnce(*effect_, colours, kW, kH);
        ASSERT_EQ(drawn.status, kVeOk);
        int worst = 0;
        // Counts bytes and not pixels: 307,200 bytes allow at most 30 strays. The worst-case limit
        // alone would let the whole picture drift by two levels, and this count rules that out.
        size_t strays = 0;
        for (size_t i = 0; i < perPixel.size(); ++i) {
            const int d = std::abs(perPixel[i] - drawn.rgba[i]);
            worst = std::max(worst, d);
            if (d > 1) ++strays;
        }
        EXPECT_LE(worst, c.worst);
        EXPECT_LE(strays, perPixel.size() / 10000) << "beyond one level";
    }
    target->unlock();
}

}  // namespace
}  // namespace qel::video
