/*
 * Compares the sharpening effect with a processor model of the same two passes, an edge-preserving
 * blur followed by a limited high-pass added to the source. A picture with one vertical step
 * serves most tests, as it has both an edge to strengthen and flat areas that must stay put. Other
 * tests cover how parameters are accepted or refused, how the intermediate framebuffer follows the
 * output size, and the order in which Draw checks its preconditions. Level and scale persist in an
 * effect between draws, so some cases depend on the ones before them.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "colour_oracles.h"
#include "effect_harness.h"
#include "vistrel/ve_status.h"
#include "gpu_implement/gl/effect/effect_sharpen.h"
#include "log_capture.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {
namespace {

using test::Rgb;

constexpr int kW = 64, kH = 48;

// The two passes in double precision, with bilinear taps clamped at the edges
// and the blurred picture stored in 8 bits between them, as the framebuffer
// holds it.
class SharpenOracle {
public:
    // Colours are held as 0 to 1 and alpha is dropped, since run writes 255 for it. The
    // initialisers use the parameters w and h, and both pictures get their full size here because
    // run writes blur_ by index.
    SharpenOracle(const std::vector<uint8_t>& rgba, int w, int h) : w_(w), h_(h), source_(w * h), blur_(w * h) {
        for (int i = 0; i < w * h; ++i)
            source_[i] = {rgba[i * 4] / 255.0, rgba[i * 4 + 1] / 255.0, rgba[i * 4 + 2] / 255.0};
    }

    // Expects scale in texels and level as the strength of the second pass. The first pass must
    // fill blur_ completely before the second starts, because the second reads neighbours on all
    // sides. Repeated calls are independent: source_ is not changed and blur_ is overwritten.
    std::vector<uint8_t> run(double level, double scale) {
        static const int kDiagonal[4][2] = {{1, 1}, {-1, -1}, {-1, 1}, {1, -1}};
        static const int kAxis[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        // The shader's nine-tap weights: centre, each diagonal, each axis neighbour.
        constexpr double kCentreWeight = 0.148;
        // The nine weights add up to one: 0.148 + 4 * 0.095 + 4 * 0.118 = 1. The second pass
        // relies on this, as it does not divide by a total.
        constexpr double kDiagonalWeight = 0.095;
        constexpr double kAxisWeight = 0.118;
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                const Rgb centre = at(source_, x, y);
                double total = kCentreWeight;
                Rgb sum = scaled(centre, kCentreWeight);
                const auto tap = [&](const int(&d)[2], double base) {
                    // The offsets are multiplied by a double, so this picks the bilinear overload
                    // of at, while the centre above uses the exact texel.
                    const Rgb s = at(source_, x + d[0] * scale, y + d[1] * scale);
                    const double distance =
                        std::sqrt((s[0] - centre[0]) * (s[0] - centre[0]) + (s[1] - centre[1]) * (s[1] - centre[1]) +
                                  (s[2] - centre[2]) * (s[2] - centre[2]));
                    // The weight shrinks with colour distance and reaches zero at 0.5, which keeps
                    // strong edges out of the blur. Between grey 80 and 170 each channel differs
                    // by 0.353, the distance is 0.611, and the tap counts for nothing.
                    const double weight = base * (1 - std::min(distance * 2.0, 1.0));
                    total += weight;
                    for (int c = 0; c < 3; ++c) sum[c] += s[c] * weight;
                };
                for (const auto& d : kDiagonal) tap(d, kDiagonalWeight);
                for (const auto& d : kAxis) tap(d, kAxisWeight);
                // Dividing by the weights actually used keeps the brightness when taps were
                // dropped. The total cannot be zero, as the centre always adds 0.148.
                for (int c = 0; c < 3; ++c) blur_[y * w_ + x][c] = std::round(sum[c] / total * 255) / 255;
            }
        std::vector<uint8_t> out(static_cast<size_t>(w_) * h_ * 4);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                const Rgb b = at(blur_, x, y);
                Rgb smooth = scaled(b, kCentreWeight);
                for (const auto& d : kDiagonal)
                    add(smooth, at(blur_, x + d[0] * scale, y + d[1] * scale), kDiagonalWeight);
                for (const auto& d : kAxis) add(smooth, at(blur_, x + d[0] * scale, y + d[1] * scale), kAxisWeight);
                // The high-pass is one luma value, so the same amount goes to all three channels.
                double hp = test::luma({b[0] - smooth[0], b[1] - smooth[1], b[2] - smooth[2]});
                // The sign is taken off and put back so that one clamp limits both directions. At
                // level 1 a difference of 0.03 becomes 0.06, while 0.1 would become 0.2 and is
                // held at 0.1, about 25 of 255 steps.
                hp = (hp > 0 ? 1 : hp < 0 ? -1 : 0) * std::clamp(2.0 * std::fabs(hp) * level, 0.0, 0.1);
                const Rgb s = at(source_, x, y);
                uint8_t* p = &out[(static_cast<size_t>(y) * w_ + x) * 4];
                for (int c = 0; c < 3; ++c) p[c] = test::toByte(s[c] + hp);
                p[3] = 255;
            }
        return out;
    }

private:
    // Coordinates outside the picture repeat the nearest edge texel. The bilinear overload depends
    // on this for its neighbours at x0 + 1 and y0 + 1.
    Rgb at(const std::vector<Rgb>& image, int x, int y) const {
        return image[std::clamp(y, 0, h_ - 1) * w_ + std::clamp(x, 0, w_ - 1)];
    }
    // Bilinear between the texels around a position given in texel units.
    Rgb at(const std::vector<Rgb>& image, double x, double y) const {
        // floor is needed for positions left of or above the picture. At x = -0.5 it gives texel
        // -1 and weight 0.5, where a plain cast would give texel 0 and a negative weight.
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double wx = x - x0, wy = y - y0;
        Rgb out{};
        for (int c = 0; c < 3; ++c)
            out[c] = (at(image, x0, y0)[c] * (1 - wx) + at(image, x0 + 1, y0)[c] * wx) * (1 - wy) +
                     (at(image, x0, y0 + 1)[c] * (1 - wx) + at(image, x0 + 1, y0 + 1)[c] * wx) * wy;
        return out;
    }
    static Rgb scaled(const Rgb& c, double k) { return {c[0] * k, c[1] * k, c[2] * k}; }
    static void add(Rgb& sum, const Rgb& c, double k) {
        for (int i = 0; i < 3; ++i) sum[i] += c[i] * k;
    }

    int w_, h_;
    std::vector<Rgb> source_;
    std::vector<Rgb> blur_;
};

// Grey 80 on the left, 170 on the right, with a little texture in the top rows.
std::vector<uint8_t> stepEdge() {
    std::vector<uint8_t> rgba(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The added term stays within 0 to 8 and stops at row 8, so the middle row used for
            // the flat checks holds exactly 80 and 170. At x = 5, y = 1 it is 196 % 9 = 7, giving
            // 87.
            const uint8_t v = static_cast<uint8_t>((x < kW / 2 ? 80 : 170) + (y < 8 ? (x * 37 + y * 11) % 9 : 0));
            uint8_t* p = &rgba[(y * kW + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return rgba;
}

class SharpenEffectTest : public test::EffectTest<EffectSharpen> {
protected:
    // Enable is set as the integer 1 because this effect reads a boolean as 0, as EnableAndResults
    // shows.
    void SetUp() override {
        EffectTest::SetUp();
        if (HasFatalFailure()) return;
        set(keys::sharpen::kGroup, keys::sharpen::kEnable, 1);
        effect_->UpdateParams();
        ASSERT_TRUE(effect_->enabled);
    }
};

TEST_F(SharpenEffectTest, StepEdgeGainsContrast) {
    const std::vector<uint8_t> input = stepEdge();
    const test::Drawn drawn = test::drawOnce(*effect_, input, kW, kH);
    ASSERT_EQ(drawn.status, kVeOk);
    // No level or scale was set, so the model runs with the values the effect starts from, 1.0 and
    // 1.
    EXPECT_TRUE(test::imagesNear(SharpenOracle(input, kW, kH).run(1.0, 1), drawn.rgba, kW, kH, 2));

    const int y = kH / 2;
    EXPECT_LT(test::pixelAt(drawn.rgba, kW, kW / 2 - 1, y)[0], 80 - 5) << "dark side darker";
    EXPECT_GT(test::pixelAt(drawn.rgba, kW, kW / 2, y)[0], 170 + 5) << "bright side brighter";
    for (int x = 0; x < kW; ++x) {
        // Skips columns 29 to 35. The step lies between 31 and 32 and each pass reaches one texel,
        // so a change can spread only two columns to either side.
        if (std::abs(x - kW / 2) <= 3) continue;
        EXPECT_NEAR(test::pixelAt(drawn.rgba, kW, x, y)[0], test::pixelAt(input, kW, x, y)[0], 1) << "flat at " << x;
    }
}

TEST_F(SharpenEffectTest, SamplingDistance) {
    const std::vector<uint8_t> input = stepEdge();
    const std::vector<uint8_t> sweep = test::colourSweepRGBA(kW, kH);
    struct Case {
        const char* name;
        // The scale is the value sent to the host, and expectedScale is the one the effect should
        // end up with. They differ in the negative row, which relies on the 2 accepted in the row
        // before it.
        float scale;
        double expectedScale;
        const std::vector<uint8_t>* picture;
        int tolerance;
    } cases[] = {
        {"scale 0: no high-pass", 0.0f, 0, &sweep, 1},
        {"scale 2 doubles the distance", 2.0f, 2, &input, 2},
        {"a negative scale is ignored", -1.0f, 2, &input, 2},
        {"scale 1.5 filters between texels", 1.5f, 1.5, &input, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set(keys::sharpen::kGroup, keys::sharpen::kSharpenScale, c.scale);
        effect_->UpdateParams();
        EXPECT_FLOAT_EQ(effect_->sharpenScale(), static_cast<float>(c.expectedScale));
        const test::Drawn drawn = test::drawOnce(*effect_, *c.picture, kW, kH);
        ASSERT_EQ(drawn.status, kVeOk);
        // At scale 0 every tap lands on the centre, so nothing is left to add and the input itself
        // is the expected picture.
        const std::vector<uint8_t> expected =
            c.expectedScale == 0 ? *c.picture : SharpenOracle(*c.picture, kW, kH).run(1.0, c.expectedScale);
        EXPECT_TRUE(test::imagesNear(expected, drawn.rgba, kW, kH, c.tolerance));
    }
}

// A level outside 0..1 is refused with a log line and the last accepted one
// (at first the default 1.0) stays: the host's range reaches 2, and a refused
// level must not leave the picture unsharpened unseen.
TEST_F(SharpenEffectTest, LevelOutsideTheRangeKeepsTheLast) {
    const std::vector<uint8_t> input = stepEdge();
    struct Case {
        const char* name;
        std::vector<float> levels;  // one frame drawn with each
        double expected;            // the strength of the last frame
        bool refused;
    } cases[] = {
        {"0.5 is taken", {0.5f}, 0.5, false},
        {"1.5 keeps the previous 0.5", {0.5f, 1.5f}, 0.5, true},
        {"1.5 before any frame keeps the default 1.0", {1.5f}, 1.0, true},
        {"2.0, the host's top, keeps the default", {2.0f}, 1.0, true},
        {"a negative level keeps the previous", {0.25f, -0.5f}, 0.25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log(true);
        IEngineBase host;
        // Each row gets its own host and effect, since a level accepted in one row would otherwise
        // replace the default that later rows expect. The host is declared first and so outlives
        // the effect that points to it.
        EffectSharpen effect;
        effect.engine = &host;
        host.SetParameter(keys::sharpen::kGroup, keys::sharpen::kEnable, VEValue(1));
        test::Drawn drawn{};
        for (const float level : c.levels) {
            host.SetParameter(keys::sharpen::kGroup, keys::sharpen::kSharpenLevel, VEValue(level));
            effect.UpdateParams();
            // Drawing after each level puts a real frame between an accepted and a refused value.
            // Only the last picture is kept for the comparison below.
            drawn = test::drawOnce(effect, input, kW, kH);
            ASSERT_EQ(drawn.status, kVeOk);
        }
        EXPECT_FLOAT_EQ(effect.sharpenLevel(), static_cast<float>(c.expected));
        EXPECT_TRUE(test::imagesNear(SharpenOracle(input, kW, kH).run(c.expected, 1), drawn.rgba, kW, kH, 2));
        EXPECT_EQ(log.contains("sharpenLevel"), c.refused);
    }
}

TEST_F(SharpenEffectTest, BlurFramebufferFollowsTheOutputSize) {
    ASSERT_EQ(test::drawOnce(*effect_, stepEdge(), kW, kH).status, kVeOk);
    const std::shared_ptr<FBOBase> first = effect_->blurFbo();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, kW);
    EXPECT_EQ(first->height, kH);
    ASSERT_EQ(test::drawOnce(*effect_, stepEdge(), kW, kH).status, kVeOk);
    // Comparing pointers is reliable because first still owns the framebuffer, so a replacement
    // could not have the same address.
    EXPECT_EQ(effect_->blurFbo(), first) << "same size: kept";

    ASSERT_EQ(test::drawOnce(*effect_, test::solidRGBA(kW / 2, kH / 2, {9, 9, 9, 255}), kW / 2, kH / 2).status, kVeOk);
    ASSERT_TRUE(effect_->blurFbo());
    EXPECT_EQ(effect_->blurFbo()->width, kW / 2);
    EXPECT_EQ(effect_->blurFbo()->height, kH / 2);
}

TEST_F(SharpenEffectTest, RefusedBlurFramebufferFailsTheDraw) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    auto input = test::makeTexture(stepEdge(), kW, kH);
    auto output = FBOCache::getInstance()->fetchFBO(kW, kH, false);
    effect_->SetInputTexture(input);
    effect_->SetOutputFBO(output);
    // Only the recorded size grows: the blur framebuffer follows it.
    output->width = maxSize + 1;
    // One texel above the driver's texture limit makes the allocation fail. Draw must report that
    // and must not leave a framebuffer behind in blurFbo.
    EXPECT_EQ(effect_->Draw(test::newFrame()), kVeFailed);
    EXPECT_FALSE(effect_->blurFbo());
    effect_->SetInputTexture(nullptr);
    effect_->SetOutputFBO(nullptr);
    output->unlock();
    // glGetError hands back one recorded error per call, so the loop empties them all and later
    // tests on this context start without old errors.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(SharpenEffectTest, EnableAndResults) {
    set(keys::sharpen::kGroup, keys::sharpen::kEnable, true);
    effect_->UpdateParams();
    EXPECT_FALSE(effect_->enabled) << "a boolean reads as 0";
    set(keys::sharpen::kGroup, keys::sharpen::kEnable, 3);
    effect_->UpdateParams();
    EXPECT_TRUE(effect_->enabled);

    // A new effect that was never enabled shows the order of the checks: the framebuffer and the
    // frame come first, then the input texture, and the enabled flag last. Each step below
    // supplies one more piece and so reaches the next status.
    EffectSharpen effect;
    auto fbo = FBOCache::getInstance()->fetchFBO(8, 8, false);
    auto texture = test::makeTexture(test::solidRGBA(8, 8, {1, 2, 3, 255}), 8, 8);
    EXPECT_EQ(effect.Draw(test::newFrame()), kVeBadArgument) << "no framebuffer";
    effect.SetOutputFBO(fbo);
    EXPECT_EQ(effect.Draw(nullptr), kVeBadArgument) << "no frame";
    EXPECT_EQ(effect.Draw(test::newFrame()), kVeNotInitialized) << "no input, even while disabled";
    effect.SetInputTexture(texture);
    EXPECT_EQ(effect.Draw(test::newFrame()), kVeNotReady);
    effect.SetOutputFBO(nullptr);
    fbo->unlock();
}

}  // namespace
}  // namespace qel::video
