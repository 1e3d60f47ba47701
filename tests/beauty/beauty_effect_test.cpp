// The beauty effect in a stand-alone engine: draw results, working
// framebuffers, option reading, final-pass values and the face-mask requests.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/effect_ids.h"
#include "engine/engine_base.h"
#include "vistrel/parameter_keys.h"
#include "vistrel/ve_status.h"
#include "effect_fixture.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/effect/effect_gpu_beauty.h"
#include "gpu_implement/gl/program/gpu_beauty_mix_all_program.h"
#include "gpu_implement/gl/program/gpu_mask_program.h"
#include "synthetic_face.h"
#include "uniform_readback.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "gpu_implement/gl/resources/module_resources.h"
#include "face_landmark_texts.h"

namespace qel::video {
namespace {

using test::makeTexture;
using test::readBack;

// Registered by a namespace-scope initializer, so it happens before main runs the tests.
// GoogleTest takes ownership of the object and deletes it, so kContext must not be deleted here;
// it gives the registration call a place to run.
const auto* const kContext = ::testing::AddGlobalTestEnvironment(new test::ProgramContext());

// Each test makes the effects it needs with makeEffect().
using BeautyEffectTest = test::EffectTest<EffectGPUBeauty>;

// Walks the checks at the head of Draw in their order. Each step supplies what the previous check
// asked for: an output framebuffer, then a frame, then the enable option. The distinct status
// codes show which check stopped the draw.
TEST_F(BeautyEffectTest, DrawResultsBeforeAnyPass) {
    auto effect = makeEffect();
    EXPECT_FALSE(effect->enabled);
    EXPECT_EQ(effect->effectId, kInnerBeauty);
    EXPECT_EQ(effect->Draw(frame_), kVeBadArgument) << "no output framebuffer";
    effect->SetOutputFBO(fbo(64, 48));
    EXPECT_EQ(effect->Draw(nullptr), kVeBadArgument) << "no frame comes before the enabled test";
    EXPECT_EQ(effect->Draw(frame_), kVeNotReady);
    EXPECT_FALSE(effect->blurFboA) << "a disabled effect fetches nothing";
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
    // Writing the enable option into the engine is not enough on its own: the effect picks it up
    // in UpdateParams, so this call has to stand between the setting and the draw that relies on
    // it.
    effect->UpdateParams();
    EXPECT_EQ(effect->Draw(frame_), kVeNotInitialized) << "no input texture";
}

// Without an input texture Draw stops after fetching its framebuffers, so the
// sizes of large frames can be checked without drawing them.
TEST_F(BeautyEffectTest, WorkingFramebufferSizes) {
    // Expected sizes follow from the frame. 1280 x 720 at a blur scale of 0.7 gives 896 x 504, and
    // 320 x 240 at 0.5 gives 160 x 120. The mask is not tied to the blur scale: 640 x 480 and 320
    // x 240 both get 360 x 270, which in the second case is larger than the frame itself.
    struct Case {
        const char* name;
        int w, h;
        int performanceMode, device;  // -1: absent
        bool facePath;
        int blurW, blurH, maskW, maskH;  // mask 0: none fetched
    };
    const Case cases[] = {
        {"hd_mode_1", 1280, 720, 1, -1, true, 896, 504, 640, 360},
        {"vga_device_3", 640, 480, 0, 3, true, 448, 336, 360, 270},
        {"no_settings_low_end", 320, 240, -1, -1, true, 160, 120, 360, 270},
        {"face_path_off", 320, 240, 2, -1, false, 160, 120, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSettings();
        // The -1 rows leave the key unset, which is a different case from writing 0: vga_device_3
        // does write mode 0 and gets its 0.7 scale together with device 3.
        if (c.performanceMode >= 0)
            set(keys::engine_option::kGroup, keys::engine_option::kPerformanceMode, c.performanceMode);
        if (c.device >= 0) set(keys::engine::kGroup, keys::engine::kDevice, c.device);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
        set(keys::private_param::kGroup, keys::private_param::kEnableFaceBuffing, c.facePath);
        // A fresh effect for each case starts without framebuffers, so the sizes below come from
        // this case's settings and not from an earlier one.
        auto effect = makeEffect();
        effect->UpdateParams();
        effect->SetOutputFBO(fbo(c.w, c.h));
        ASSERT_EQ(effect->Draw(frame_), kVeNotInitialized);
        // A fatal check, because the size lines that follow dereference the pointer.
        ASSERT_TRUE(effect->blurFboA);
        EXPECT_EQ(effect->blurFboA->width, c.blurW);
        EXPECT_EQ(effect->blurFboA->height, c.blurH);
        EXPECT_EQ(effect->blurFboB->width, c.blurW);
        if (c.maskW == 0) {
            EXPECT_FALSE(effect->maskFbo);
        } else {
            ASSERT_TRUE(effect->maskFbo);
            EXPECT_EQ(effect->maskFbo->width, c.maskW);
            EXPECT_EQ(effect->maskFbo->height, c.maskH);
            EXPECT_EQ(effect->maskBlurFbo->width, c.maskW);
        }
        // The same size keeps the framebuffers.
        FBOBase* kept = effect->blurFboA.get();
        // The status is ignored, as it is again the missing input texture. What matters is that a
        // second pass through the framebuffer fetch, with nothing changed, leaves the same object
        // in place.
        effect->Draw(frame_);
        EXPECT_EQ(effect->blurFboA.get(), kept);
        effect->Release();
    }
}

// Working framebuffers the driver refuses fail the draw, not a picture left
// as it was with success reported.
TEST_F(BeautyEffectTest, RefusedFramebuffersFailTheDraw) {
    // The limit is asked of the driver so that the refused size below is too large on whatever GPU
    // runs the test.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
    auto effect = makeEffect();
    effect->UpdateParams();
    auto input = makeTexture(std::vector<uint8_t>(64 * 48 * 4, 128), 64, 48);
    effect->SetInputTexture(input);
    auto output = fbo(64, 48);
    effect->SetOutputFBO(output);
    // A first good draw at 64 x 48 makes sure the working framebuffers exist, so the later failure
    // has something to drop.
    ASSERT_EQ(effect->Draw(frame_), kVeOk);
    // Only the recorded size grows: the working framebuffers follow it.
    output->width = 2 * maxSize + 2;
    // At the half blur scale a width of 2 * maxSize + 2 becomes maxSize + 1, one texel past the
    // limit. With a limit of 16384, 32770 halves to 16385. The output's real storage is still 64 x
    // 48, so the refusal comes from the working framebuffers.
    EXPECT_EQ(effect->Draw(frame_), kVeFailed);
    // The failed size must leave no framebuffer behind, so that the next draw fetches again when
    // the recorded width returns to 64.
    EXPECT_FALSE(effect->blurFboA);
    output->width = 64;
    EXPECT_EQ(effect->Draw(frame_), kVeOk) << "a size the driver takes works again";
    effect->Release();
    // A refused allocation can leave GL error flags set, and they outlive this test in the shared
    // context. glGetError clears one flag per call, hence the loop until none is left.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Covers the two keys that feed one contrast value. An integer level n maps to n - 1, so 0, 1 and
// 2 give -1, 0 and +1, while a float strength is taken as it is and wins over the level when both
// are present.
TEST_F(BeautyEffectTest, ContrastLevelAndStrength) {
    struct Case {
        const char* name;
        VEValue level;     // "contrast"
        VEValue strength;  // "contrast_strength"
        float expected;
    };
    // A default VEValue() is invalid and stands for an absent key. In level_as_float_reads_0 a
    // float 1.0 is not converted to level 1, which would give 0; it reads as level 0 and gives -1.
    const Case cases[] = {
        {"level_0", VEValue(0), VEValue(), -1.0f},          {"level_1", VEValue(1), VEValue(), 0.0f},
        {"level_2", VEValue(2), VEValue(), 1.0f},           {"level_as_float_reads_0", VEValue(1.0f), VEValue(), -1.0f},
        {"strength_wins", VEValue(2), VEValue(0.4f), 0.4f}, {"absent_keeps_value", VEValue(), VEValue(), 0.25f},
    };
    // One effect serves all the cases on purpose: the last row tests that a value already held by
    // the effect survives an update that finds neither key.
    auto effect = makeEffect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSettings();
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kContrastStrength, 0.25f);
        effect->UpdateParams();
        // Empties the engine's settings while the effect keeps the 0.25 it has just read. Without
        // this reset the seeded strength would still be present and would win over each level
        // under test.
        resetSettings();
        if (c.level.isValid())
            engine_.SetParameter(keys::beauty_effect::kGroup, keys::beauty_effect::kContrast, c.level);
        if (c.strength.isValid())
            engine_.SetParameter(keys::beauty_effect::kGroup, keys::beauty_effect::kContrastStrength, c.strength);
        effect->UpdateParams();
        EXPECT_EQ(effect->contrast(), c.expected);
    }
}

// The eight strengths run from 0.9 down to 0.2 without a repeat, so two options wired to each
// other's member would fail the comparison instead of passing by coincidence.
TEST_F(BeautyEffectTest, OptionsReachTheirMembers) {
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kSmoothness, 0.9f);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kLightness, 0.8f);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kRedness, 0.7f);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kSharpness, 0.6f);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kNoiseLevel, 2);
    set(keys::face_buffing::kGroup, keys::face_buffing::kBrightenEye, 0.5f);
    set(keys::face_buffing::kGroup, keys::face_buffing::kEyePouch, 0.4f);
    set(keys::face_buffing::kGroup, keys::face_buffing::kNasolabialFold, 0.3f);
    set(keys::face_buffing::kGroup, keys::face_buffing::kWhitenTeeth, 0.2f);
    set(keys::beauty_custom::kGroup, keys::beauty_custom::kBrightnessFactor, 3);  // an int reads as a float
    set(keys::beauty_custom::kGroup, keys::beauty_custom::kAutoSharpness, 1);     // an int above 0 reads as true
    set(keys::debug::kGroup, keys::debug::kShowBeautyFaceMask, true);
    set(keys::private_param::kGroup, keys::private_param::kEnableFaceBuffing, true);
    // The options are written before the effect exists. They still arrive, because UpdateParams
    // reads the engine's current settings and does not depend on having seen them change.
    auto effect = makeEffect();
    effect->UpdateParams();
    const BeautyOptions& o = effect->options();
    EXPECT_EQ(o.effect.smoothness, 0.9f);
    EXPECT_EQ(o.effect.lightness, 0.8f);
    EXPECT_EQ(o.effect.redness, 0.7f);
    EXPECT_EQ(o.effect.sharpness, 0.6f);
    EXPECT_EQ(o.effect.noiseLevel, 2);
    EXPECT_EQ(o.faceBuffing.brightenEye, 0.5f);
    EXPECT_EQ(o.faceBuffing.eyePouch, 0.4f);
    EXPECT_EQ(o.faceBuffing.nasolabialFold, 0.3f);
    EXPECT_EQ(o.faceBuffing.whitenTeeth, 0.2f);
    EXPECT_EQ(o.custom.brightnessFactor, 3.0f);
    EXPECT_TRUE(o.custom.autoSharpness);
    EXPECT_TRUE(o.debug.showFaceMask);
    EXPECT_TRUE(o.privateParam.faceBuffing);
}

using test::uniformFloat;
using test::uniformInt;

// Draws once and reads the uniforms back from the final program, which checks the mapping from
// option to shader value without judging pixels.
TEST_F(BeautyEffectTest, FinalPassValues) {
    auto input = makeTexture(test::gradientRGBA(64, 48), 64, 48);
    auto effect = makeEffect();
    effect->SetOutputFBO(fbo(64, 48));
    effect->SetInputTexture(input);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kSmoothness, 1.0f);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kSharpness, 1.0f);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kNoiseLevel, 1);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kRedness, 1.0f);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kLightness, 0.25f);
    set(keys::beauty_custom::kGroup, keys::beauty_custom::kBrightnessFactor, 2.0f);
    set(keys::debug::kGroup, keys::debug::kShowBeautyFaceMask, true);
    effect->UpdateParams();
    ASSERT_EQ(effect->Draw(frame_), kVeOk);
    const GLProgram& p = *effect->mixAll;
    EXPECT_FLOAT_EQ(uniformFloat(p, "blurAlpha"), 1.0f);
    EXPECT_FLOAT_EQ(uniformFloat(p, "sharpen"), 0.81f);
    // The redness is scaled by 0.7 and then squared: (1.0 * 0.7)^2 = 0.49.
    // ColourTablesDrawAtTheirStrengths computes its expected picture with the same formula.
    EXPECT_FLOAT_EQ(uniformFloat(p, "ruddyDegree"), 0.49f);
    // Whitening uses the square root of the lightness, so 0.25 gives 0.5 and low settings already
    // have a visible effect.
    EXPECT_FLOAT_EQ(uniformFloat(p, "whiteDegree"), 0.5f);
    EXPECT_FLOAT_EQ(uniformFloat(p, "bright_factor"), 0.066f);
    // The face path option is not set in this test, so the shader's face steps stay off. For the
    // same reason the mask view requested above has no effect on the next value.
    EXPECT_EQ(uniformFloat(p, "fb_enable"), 0.0f);
    EXPECT_EQ(uniformFloat(p, "enableDebugMask"), 0.0f) << "the debug view needs the face path";
    EXPECT_EQ(uniformInt(p, "enableLut"), 1);

    // Out-of-range strengths are dropped by the setters: the last values stay.
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kSmoothness, 1.1f);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kLightness, -0.5f);
    effect->UpdateParams();
    ASSERT_EQ(effect->Draw(frame_), kVeOk);
    EXPECT_FLOAT_EQ(uniformFloat(p, "blurAlpha"), 1.0f);
    // This is the value that tells dropping from clamping. A lightness of -0.5 clamped to 0 would
    // give a degree of 0, whereas a smoothness of 1.1 clamped to 1 would look the same as the kept
    // 1.0.
    EXPECT_FLOAT_EQ(uniformFloat(p, "whiteDegree"), 0.5f);
}

TEST_F(BeautyEffectTest, MissingTableSwitchesTheTablesOff) {
    struct Case {
        const char* name;
        int hidden;
        int enableLut;
    };
    // The second number is the built-in image's id. Losing either the whitening or the ruddiness
    // table turns the shared switch off, while the tooth table has no influence on it.
    const Case cases[] = {{"whiten_missing", 101, 0}, {"ruddy_missing", 102, 0}, {"tooth_missing", 108, 1}};
    auto input = makeTexture(test::gradientRGBA(64, 48), 64, 48);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hiding is static state of ModuleResources, so it is lifted right after the effect is
        // made, or later cases and tests would miss the image as well. The draw still reports the
        // table as missing although it can be found again by then, so the outcome is settled when
        // the effect is created.
        ModuleResources::setHidden(c.hidden, true);
        auto effect = makeEffect();
        ModuleResources::setHidden(c.hidden, false);
        effect->UpdateParams();
        effect->SetOutputFBO(fbo(64, 48));
        effect->SetInputTexture(input);
        ASSERT_EQ(effect->Draw(frame_), kVeOk);
        EXPECT_EQ(uniformInt(*effect->mixAll, "enableLut"), c.enableLut);
    }
}

// Makes a PNG of one colour in memory. All four channels are 200, alpha included, so the image is
// partly transparent and a change to either colour or alpha shows when the upload is read back.
std::vector<uint8_t> encodePng(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 200);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng writes nothing and reports the number of bytes needed in size. The
    // row stride of 0 means tightly packed rows, which is how rgba is laid out.
    EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr), 0);
    std::vector<uint8_t> png(size);
    EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr), 0);
    // The second call puts the number of bytes really written into size, so the buffer is cut to
    // that and carries no trailing bytes.
    png.resize(size);
    return png;
}

// A built-in image is uploaded only at the size its shader reads it at.
TEST_F(BeautyEffectTest, BuiltInImagesOfAnotherSizeAreRefused) {
    // One 16 x 8 picture serves the first three cases and just the expected size varies, so a
    // refusal there can be put down to the size and not to the PNG data.
    const std::vector<uint8_t> small = encodePng(16, 8);
    struct Case {
        const char* name;
        std::vector<uint8_t> png;
        int w, h;
        bool uploaded;
    };
    const Case cases[] = {
        {"matching_size", small, 16, 8, true},
        {"smaller_than_expected", small, 512, 512, false},
        {"larger_than_expected", small, 8, 8, false},
        {"not_a_png", std::vector<uint8_t>(64, 7), 16, 8, false},
        {"empty", {}, 16, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texture = EffectGPUBeauty::uploadBuiltIn(c.png, 0, c.w, c.h);
        // Refusal is reported as a null texture. A fatal check stops here on a mismatch, before
        // the contents are compared.
        ASSERT_EQ(texture != nullptr, c.uploaded);
        if (texture) {
            // An upload that multiplied colour by alpha would read back about 157 (200 * 200 /
            // 255) in the colour channels, so this also shows that the alpha is left unapplied.
            EXPECT_EQ(test::readTexture(texture->id, 16, 8), std::vector<uint8_t>(16 * 8 * 4, 200));
        }
    }
}

// Strengths raised at one frame ask for their mask part at the landmark update
// of the next frame.
TEST_F(BeautyEffectTest, MaskRequestsTakeEffectOneFrameLate) {
    auto input = makeTexture(test::gradientRGBA(320, 240), 320, 240);
    auto effect = makeEffect();
    effect->SetOutputFBO(fbo(320, 240));
    effect->SetInputTexture(input);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
    set(keys::private_param::kGroup, keys::private_param::kEnableFaceBuffing, true);
    set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0], test::landmarkText(test::syntheticFace()));
    effect->UpdateParams();

    // The mask is 360 x 270; the left eye centre (120, 95) lands at (135, 107).
    auto eyeColour = [&] { return test::pixelAt(readBack(*effect->maskFbo), 360, 135, 107); };
    // Texels are compared exactly, without a tolerance. The third channel goes from 13 to 252 when
    // the eye part is in the mask, and the first two drop to 0. The scale from frame to mask is
    // 360 / 320 = 1.125, so 95 lands at 106.875, read as row 107.
    const test::Pixel plainEye = {13, 13, 13, 0};
    const test::Pixel brightEye = {0, 0, 252, 0};

    // The first frame builds the mask with the face part alone, since no strength that needs
    // another part has been set yet.
    ASSERT_EQ(effect->Draw(frame_), kVeOk);
    EXPECT_EQ(eyeColour(), plainEye);
    EXPECT_EQ(effect->maskProgram->mesh.builtFlags(), kMaskFace);

    set(keys::face_buffing::kGroup, keys::face_buffing::kBrightenEye, 0.5f);
    effect->UpdateParams();
    ASSERT_EQ(effect->Draw(frame_), kVeOk);
    // In a frame the landmark update comes before the strengths place their requests. The mesh of
    // this draw was therefore built from the flags of the draw before, and the eye part has to
    // wait for the next one.
    EXPECT_EQ(eyeColour(), plainEye) << "requested after this frame's update";
    ASSERT_EQ(effect->Draw(frame_), kVeOk);
    EXPECT_EQ(eyeColour(), brightEye);
    EXPECT_EQ(effect->maskProgram->mesh.builtFlags(), kMaskFace | kMaskBrightenEye);

    set(keys::face_buffing::kGroup, keys::face_buffing::kBrightenEye, 0.0f);
    effect->UpdateParams();
    // Switching off has the same delay: the first of these draws still uses the eye part requested
    // earlier, and the second builds the mesh without it.
    effect->Draw(frame_);
    effect->Draw(frame_);
    EXPECT_EQ(eyeColour(), plainEye);
}

// The final pass limits the eye and teeth steps to around the face mask's
// mesh; the full program drawn over the whole frame with the same values must
// give the same picture, for a face in the middle and one at the frame edge.
TEST_F(BeautyEffectTest, FaceDetailAreaHoldsEveryRetouchedPixel) {
    struct Case {
        const char* name;
        float scale;
        float dx;
        float dy;
    };
    // The second face is shifted so far that part of it lies beyond the frame, which tests the
    // limited area where it has to be cut at the border.
    const Case cases[] = {{"small_face_in_the_middle", 0.5f, 80.0f, 60.0f},
                          {"face_past_the_right_edge", 0.6f, 220.0f, 0.0f}};
    auto input = makeTexture(test::gradientRGBA(320, 240), 320, 240);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new effect also starts with no mask parts requested, which is why each case draws two
        // frames before it compares.
        auto effect = makeEffect();
        auto output = fbo(320, 240);
        effect->SetOutputFBO(output);
        effect->SetInputTexture(input);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
        set(keys::private_param::kGroup, keys::private_param::kEnableFaceBuffing, true);
        set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0],
            test::landmarkText(test::moved(test::syntheticFace(), c.scale, c.dx, c.dy)));
        for (const char* key : {keys::face_buffing::kBrightenEye, keys::face_buffing::kEyePouch,
                                keys::face_buffing::kNasolabialFold, keys::face_buffing::kWhitenTeeth}) {
            set(keys::face_buffing::kGroup, key, 0.8f);
        }
        effect->UpdateParams();
        // The second frame's mask holds the parts the first one requested.
        ASSERT_EQ(effect->Draw(frame_), kVeOk);
        ASSERT_EQ(effect->Draw(frame_), kVeOk);
        // The picture has to be copied out now, because the comparison draw below writes into the
        // same framebuffer.
        const std::vector<uint8_t> drawn = readBack(*output);
        output->bindFrameBuffer();
        // The qualified call bypasses the program's own override of draw and runs the base version
        // over the whole frame. Uniform values stay in a GL program until they are set again, so
        // it uses those of the preceding Draw; nothing that changes them may come in between.
        effect->mixAll->GLProgram::draw();
        output->unbindFrameBuffer();
        EXPECT_TRUE(test::imagesNear(readBack(*output), drawn, 320, 240, 1));
        effect->Release();
    }
}

// A textured frame of skin-like colours, grain of up to +-24 around a slow
// gradient, so that smoothing, sharpening and the tables all have work.
std::vector<uint8_t> texturedSkin(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The multiplication wraps in unsigned arithmetic, which is well defined, and scatters
            // neighbouring pixels. The shift keeps the top 6 bits, 0 to 63, so grain lies between
            // -32 and 31.
            const int grain = static_cast<int>((static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u) >> 26) - 32;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // Three quarters of the grain is -24 to 23. At x = 0, y = 0 the hash is 0 and the
            // grain -32, giving 126, 76 and 56 for the three channels. They share one grain value,
            // so the texture is mainly in brightness.
            p[0] = static_cast<uint8_t>(std::clamp(150 + x / 8 + grain * 3 / 4, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(100 + y / 8 + grain * 3 / 4, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp(80 + grain * 3 / 4, 0, 255));
            p[3] = 255;
        }
    }
    return rgba;
}

// Outside the face template and the face mask's mesh (with a margin for the
// mask's filtering) the retouch must leave the frame as it came, whatever the
// strengths; with every strength at 0 the whole frame stays. A second face,
// which has a mask but no template, keeps its colours: a tone change cut off
// at the mask's hard edge would leave a seam.
TEST_F(BeautyEffectTest, RetouchStaysInsideTheFaceAndSkin) {
    struct Case {
        const char* name;
        float smoothness, lightness, redness, sharpness;
        int contrastLevel;
        bool facePath, face, secondFace;
        int insideTolerance;  // -1: anything
    };
    // Contrast level 1 means no contrast change, so the first row really has every strength at
    // rest. Rows with a tolerance of -1 must instead show a change above 3 inside the face.
    const Case cases[] = {
        {"every_strength_0", 0.0f, 0.0f, 0.0f, 0.0f, 1, true, true, false, 3},
        {"full_strengths_lower_contrast", 1.0f, 1.0f, 1.0f, 1.0f, 0, true, true, false, -1},
        {"full_strengths_higher_contrast", 1.0f, 1.0f, 1.0f, 1.0f, 2, true, true, false, -1},
        {"face_path_without_a_face", 1.0f, 1.0f, 1.0f, 1.0f, 0, true, false, false, 3},
        {"second_face_outside_the_template", 1.0f, 1.0f, 1.0f, 1.0f, 2, true, true, true, -1},
    };
    constexpr int kW = 320, kH = 240;
    const std::vector<uint8_t> source = texturedSkin(kW, kH);
    auto input = makeTexture(source, kW, kH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With two faces both are shrunk to 0.35 and set side by side so that they fit into the
        // frame; a single face is larger and near the middle.
        const auto face = c.secondFace ? test::moved(test::syntheticFace(), 0.35f, 0.0f, 40.0f)
                                       : test::moved(test::syntheticFace(), 0.5f, 80.0f, 60.0f);
        std::array<float, 9> m{};
        // Gives the transform from frame pixels to template coordinates for the first face. It is
        // computed in the case without a face too, where the test for outside does not use it.
        ASSERT_TRUE(EffectGPUBeauty::templateTransform(test::landmarksOf(test::landmarkText(face)).faces[0].read(), m));
        // Drops the landmark texts along with the other settings. Otherwise
        // face_path_without_a_face would still find the face written by the case before it.
        resetSettings();
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kSmoothness, c.smoothness);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kLightness, c.lightness);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kRedness, c.redness);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kSharpness, c.sharpness);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kContrast, c.contrastLevel);
        set(keys::private_param::kGroup, keys::private_param::kEnableFaceBuffing, c.facePath);
        if (c.face) set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[0], test::landmarkText(face));
        if (c.secondFace) {
            set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[1],
                test::landmarkText(test::moved(test::syntheticFace(), 0.35f, 200.0f, 40.0f)));
        }
        auto effect = makeEffect();
        auto output = fbo(kW, kH);
        effect->SetOutputFBO(output);
        effect->SetInputTexture(input);
        effect->UpdateParams();
        ASSERT_EQ(effect->Draw(frame_), kVeOk);
        const std::vector<uint8_t> drawn = readBack(*output);
        // Minimum x and y, then maximum x and y, in clip coordinates from -1 to 1. It is taken
        // before Release, while the mesh is still held by the effect.
        std::array<float, 4> box = effect->maskProgram->mesh.clipBounds();
        int worstOutside = 0, worstInside = 0, outsideCount = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                // The matrix is stored column by column, so x uses elements 0, 3 and 6 and y uses
                // 1, 4 and 7. Pixel centres, at +0.5, are what gets transformed.
                const float tx = m[0] * px + m[3] * py + m[6], ty = m[1] * px + m[4] * py + m[7];
                // Clip space spans 2 units across the frame, so the margin of 0.05 equals 8 pixels
                // in x (0.05 * 320 / 2) and 6 in y.
                const float cx = px / kW * 2 - 1, cy = py / kH * 2 - 1, margin = 0.05f;
                // With a second face the mesh does not excuse a pixel. Those of the second face
                // then count as outside and must stay within the tolerance, which is how its kept
                // colours are tested.
                const bool nearMesh = c.face && !c.secondFace && cx > box[0] - margin && cx < box[2] + margin &&
                                      cy > box[1] - margin && cy < box[3] + margin;
                // The template covers 250 x 460 units. Without a face every pixel is outside,
                // worstInside stays 0 and the inside check passes trivially, so the outside check
                // carries that case.
                const bool outside = (!c.face || tx < 0 || tx > 250 || ty < 0 || ty > 460) && !nearMesh;
                int worst = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const size_t i = (static_cast<size_t>(y) * kW + x) * 4 + ch;
                    worst = std::max(worst, std::abs(drawn[i] - source[i]));
                }
                int& into = outside ? worstOutside : worstInside;
                into = std::max(into, worst);
                outsideCount += outside ? 1 : 0;
            }
        }
        // Guards the test itself: if more than half of the 76800 pixels were not outside, the
        // following check would say little about the untouched frame.
        EXPECT_GT(outsideCount, kW * kH / 2);
        EXPECT_LE(worstOutside, 3) << "outside the face and skin";
        if (c.insideTolerance >= 0) {
            EXPECT_LE(worstInside, c.insideTolerance) << "inside";
        } else {
            // An effect that did nothing would also leave the outside unchanged, so the cases at
            // full strength must show a real change within the face.
            EXPECT_GT(worstInside, 3) << "the face was retouched";
        }
        effect->Release();
    }
}

// With faces known the passes are drawn only in the areas their retouch can
// reach and the rest is copied: the picture must be the whole frame's drawn
// the same way, bit for bit in the face's rectangle and within 1 elsewhere
// (past the template's edges the input stands in for the blur). Outside the
// areas the whole frame's drawing must leave the input exactly as it came.
// Without a face in the frame, or with the face path off, the whole frame is
// drawn.
TEST_F(BeautyEffectTest, DrawingAroundTheFacesKeepsThePicture) {
    using Face = std::array<test::FacePoint, 280>;
    // Turns the landmarks about (160, 120), the middle of the 320 x 240 frame. The braces build
    // the new point from the old x and y before the assignment, so y is not computed from an
    // already turned x. The face is taken by value and the caller's copy stays upright.
    const auto rolled = [](Face face, float degrees) {
        const float c = std::cos(degrees * 3.14159265f / 180), s = std::sin(degrees * 3.14159265f / 180);
        for (test::FacePoint& p : face)
            p = {160 + (p.x - 160) * c - (p.y - 120) * s, 120 + (p.x - 160) * s + (p.y - 120) * c};
        return face;
    };
    struct Case {
        const char* name;
        std::vector<Face> faces;
        int performanceMode;  // 1: blur at 0.7, 2: at 0.5
        bool facePath;
        bool limited;  // drawn in areas
    };
    const Face small = test::moved(test::syntheticFace(), 0.5f, 80.0f, 60.0f);
    const Case cases[] = {
        {"one_face", {small}, 1, true, true},
        {"one_face_half_blur", {small}, 2, true, true},
        {"rolled_face", {rolled(small, 25.0f)}, 1, true, true},
        {"face_past_the_right_edge", {test::moved(test::syntheticFace(), 0.6f, 220.0f, 0.0f)}, 1, true, true},
        {"two_faces",
         {test::moved(test::syntheticFace(), 0.35f, 10.0f, 40.0f),
          test::moved(test::syntheticFace(), 0.35f, 190.0f, 90.0f)},
         1,
         true,
         true},
        {"no_face", {}, 1, true, false},
        {"face_path_off", {small}, 1, false, false},
    };
    constexpr int kW = 320, kH = 240;
    const std::vector<uint8_t> source = texturedSkin(kW, kH);
    auto input = makeTexture(source, kW, kH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed between cases above all for the landmark texts: after two_faces both would
        // remain, and no_face would be drawn with faces.
        resetSettings();
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
        for (const char* key : {keys::beauty_effect::kSmoothness, keys::beauty_effect::kLightness,
                                keys::beauty_effect::kRedness, keys::beauty_effect::kSharpness}) {
            set(keys::beauty_effect::kGroup, key, 1.0f);
        }
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kContrast, 2);
        set(keys::beauty_custom::kGroup, keys::beauty_custom::kBrightnessFactor, 1.0f);
        for (const char* key : {keys::face_buffing::kBrightenEye, keys::face_buffing::kEyePouch,
                                keys::face_buffing::kNasolabialFold, keys::face_buffing::kWhitenTeeth}) {
            set(keys::face_buffing::kGroup, key, 0.8f);
        }
        set(keys::engine_option::kGroup, keys::engine_option::kPerformanceMode, c.performanceMode);
        set(keys::private_param::kGroup, keys::private_param::kEnableFaceBuffing, c.facePath);
        for (size_t i = 0; i < c.faces.size(); ++i) {
            set(keys::algorithm::kGroup, keys::algorithm::kFaceTexts[i], test::landmarkText(c.faces[i]));
        }
        // Index 0 holds the picture drawn in areas and index 1 the one drawn over the whole frame.
        std::vector<uint8_t> drawn[2];
        std::optional<BeautyAreas> areas;
        // Both runs use the same settings and input but separate effects, so limitToFaces is the
        // one difference and no mask state passes from one to the other.
        for (const bool limit : {true, false}) {
            auto effect = makeEffect();
            effect->limitToFaces = limit;
            auto output = fbo(kW, kH);
            effect->SetOutputFBO(output);
            effect->SetInputTexture(input);
            effect->UpdateParams();
            // The second frame's mask holds the parts the first one requested.
            ASSERT_EQ(effect->Draw(frame_), kVeOk);
            ASSERT_EQ(effect->Draw(frame_), kVeOk);
            drawn[limit ? 0 : 1] = readBack(*output);
            // Copied out because the effect is released and destroyed at the end of this pass,
            // while the rectangles are checked after the loop.
            if (limit) areas = effect->areas;
            if (!limit) {
                EXPECT_FALSE(effect->areas.has_value());
            }
            effect->Release();
        }
        ASSERT_EQ(areas.has_value(), c.limited);
        // The loose comparison over the whole frame comes first. It is the one check between the
        // two drawings that covers the edge rectangles, where a difference of 1 is allowed; the
        // stricter checks below leave those out.
        EXPECT_TRUE(test::imagesNear(drawn[1], drawn[0], kW, kH, 1));
        if (!areas) {
            // The whole frame is drawn: with every pixel skin, far from the face too.
            const test::Pixel corner = test::pixelAt(drawn[0], kW, 2, 2);
            // A corner far from the face separates drawing from copying, since a copy would equal
            // the source. The difference is demanded just with the face path off: with it on and
            // no face, the retouch is expected to leave the frame nearly unchanged.
            const test::Pixel came = test::pixelAt(source, kW, 2, 2);
            if (!c.facePath) {
                EXPECT_NE(corner, came);
            }
            continue;
        }
        // A rectangle is x, y, width, height, so this product is its area in pixels and the limit
        // is 38400.
        EXPECT_LT(areas->face[2] * areas->face[3], kW * kH / 2) << "most of the frame is a copy";
        // The view compares the characters; == on two char pointers would compare addresses.
        if (std::string_view(c.name) == "face_past_the_right_edge") {
            // The rectangle has to stop at the frame border, column 320, although the face itself
            // reaches further.
            EXPECT_EQ(areas->face[0] + areas->face[2], kW);
        }
        // Right and bottom are exclusive: a rectangle starting at x = 10 with width 5 holds
        // columns 10 to 14. Adjoining rectangles therefore share no pixel.
        const auto inside = [](const std::array<int, 4>& r, int x, int y) {
            return x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
        };
        // The first two keep the largest difference seen, while past counts colour channels that
        // differ from the source, so one wrong pixel can add up to 3.
        int insideFace = 0, outsideAreas = 0, past = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const bool inEdges = std::any_of(areas->edges.begin(), areas->edges.end(),
                                                 [&](const std::array<int, 4>& r) { return inside(r, x, y); });
                const bool inFace = inside(areas->face, x, y);
                for (int ch = 0; ch < 3; ++ch) {
                    const size_t i = (static_cast<size_t>(y) * kW + x) * 4 + ch;
                    if (inFace) insideFace = std::max(insideFace, std::abs(drawn[0][i] - drawn[1][i]));
                    // Checks the areas themselves and not the copy: if the whole frame's drawing
                    // changed a pixel out here, the rectangles would be too small for the retouch
                    // they should cover.
                    if (!inFace && !inEdges) outsideAreas = std::max(outsideAreas, std::abs(drawn[1][i] - source[i]));
                    if (!inFace && !inEdges && drawn[0][i] != source[i]) ++past;
                }
            }
        }
        EXPECT_EQ(insideFace, 0) << "in the face's rectangle";
        EXPECT_EQ(outsideAreas, 0) << "the whole frame's drawing outside the areas";
        EXPECT_EQ(past, 0) << "the copy outside the areas";
    }
}

// A table of steps per axis in tiles of steps x steps, width texels a row of
// tiles, looked up trilinearly as the final pass does.
std::array<double, 3> lookupTiled(const std::vector<uint8_t>& table, int width, int steps,
                                  const std::array<double, 3>& c) {
    // 512 / 64 gives 8 tiles a row, so 64 tiles fill 8 rows; 289 / 17 gives all 17 tiles in a
    // single row.
    const int tilesPerRow = width / steps;
    const double blue = c[2] * (steps - 1);
    std::array<double, 3> tiles[2];
    for (int k = 0; k < 2; ++k) {
        // In a 64-step table blue 0.5 gives 31.5, so tiles 31 (column 7, row 3) and 32 (column 0,
        // row 4) are read. For a whole number both are the same tile, which also keeps blue 1.0 at
        // the last tile, 63.
        const int n = k == 0 ? static_cast<int>(std::floor(blue)) : static_cast<int>(std::ceil(blue));
        const int left = (n % tilesPerRow) * steps, top = (n / tilesPerRow) * steps;
        const double x = left + (steps - 1) * c[0], y = top + (steps - 1) * c[1];
        const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
        // The neighbour is held within the tile. At red or green 1.0 the next texel would belong
        // to another tile, with a different blue, or lie past the end of the table.
        const int x1 = std::min(x0 + 1, left + steps - 1), y1 = std::min(y0 + 1, top + steps - 1);
        const double fx = x - x0, fy = y - y0;
        for (int ch = 0; ch < 3; ++ch) {
            auto at = [&](int xx, int yy) { return table[(static_cast<size_t>(yy) * width + xx) * 4 + ch] / 255.0; };
            tiles[k][ch] =
                (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
        }
    }
    // The fraction between the two tiles: 31.5 gives 0.5, an even mix. It is 0 when both reads
    // came from the same tile.
    const double f = blue - std::floor(blue);
    return {tiles[0][0] + (tiles[1][0] - tiles[0][0]) * f, tiles[0][1] + (tiles[1][1] - tiles[0][1]) * f,
            tiles[0][2] + (tiles[1][2] - tiles[0][2]) * f};
}

std::array<double, 3> lookup64(const std::vector<uint8_t>& table, const std::array<double, 3>& c) {
    return lookupTiled(table, 512, 64, c);
}

// An image that fails to decode comes back as an empty vector, which callers have to catch by
// checking the size before any lookup.
std::vector<uint8_t> decodeBuiltIn(int id) {
    const auto png = ModuleResources::find(id);
    const auto image = ImageUtil::loadPngFromMemory(png.data(), static_cast<uint32_t>(png.size()), true);
    return image ? image->data : std::vector<uint8_t>();
}

// Random colours, opaque.
std::vector<uint8_t> randomColours(int w, int h) {
    std::vector<uint8_t> source(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>((i * 2654435761u) >> 24);
    return source;
}

// The one colour table the final pass reads gives what ruddiness and then
// whitening from their own tables give, at several degrees, after contrast
// up or down through its 17-step tables.
TEST_F(BeautyEffectTest, ColourTablesDrawAtTheirStrengths) {
    const std::vector<uint8_t> whiten = decodeBuiltIn(101), ruddy = decodeBuiltIn(102);
    const std::vector<uint8_t> lower = decodeBuiltIn(107), higher = decodeBuiltIn(106);
    // The lookups index these tables directly, so a missing or differently sized image has to end
    // the test here.
    ASSERT_EQ(whiten.size(), 512u * 512u * 4u);
    ASSERT_EQ(ruddy.size(), 512u * 512u * 4u);
    ASSERT_EQ(lower.size(), 289u * 17u * 4u);
    ASSERT_EQ(higher.size(), 289u * 17u * 4u);
    constexpr int kW = 64, kH = 48;
    const std::vector<uint8_t> source = randomColours(kW, kH);
    auto input = makeTexture(source, kW, kH);
    struct Case {
        float lightness, redness;
        int contrastLevel;  // 0, 1, 2: -1, 0, +1
    };
    const Case cases[] = {{0.3f, 0.3f, 1}, {1.0f, 1.0f, 1}, {0.6f, 0.0f, 1}, {0.0f, 0.8f, 1},
                          {0.0f, 0.0f, 0}, {0.0f, 0.0f, 2}, {0.6f, 0.3f, 2}};
    // One effect goes through all the cases. Each of them sets lightness, redness and contrast
    // anew, so no strength carries over, and the colours must follow UpdateParams without a new
    // effect.
    auto effect = makeEffect();
    auto output = fbo(kW, kH);
    effect->SetOutputFBO(output);
    effect->SetInputTexture(input);
    set(keys::beauty_effect::kGroup, keys::beauty_effect::kEnable, true);
    // Smoothing and sharpening mix neighbouring pixels; with both at 0 each output pixel depends
    // on its own colour, which is what the reference computes.
    for (const char* key : {keys::beauty_effect::kSmoothness, keys::beauty_effect::kSharpness})
        set(keys::beauty_effect::kGroup, key, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lightness " << c.lightness << " redness " << c.redness << " contrast "
                                        << c.contrastLevel);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kLightness, c.lightness);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kRedness, c.redness);
        set(keys::beauty_effect::kGroup, keys::beauty_effect::kContrast, c.contrastLevel);
        effect->UpdateParams();
        ASSERT_EQ(effect->Draw(frame_), kVeOk);
        const std::vector<uint8_t> drawn = readBack(*output);
        // For the first case this gives (0.3 * 0.7)^2 = 0.0441 for ruddiness and sqrt(0.3), about
        // 0.548, for whitening.
        const double ruddyDegree = std::pow(c.redness * 0.7, 2), whiteDegree = std::sqrt(c.lightness);
        // Without a face the whole frame reads the template's opaque skin.
        const double area = 254.0 / 255.0;
        // Levels 0 and 2 both give about 0.359, and level 1 gives 0. The direction is not in this
        // amount but in the choice between the lower and the higher table.
        const double contrastAmount = 0.36 * std::abs(c.contrastLevel - 1) * area;
        std::vector<uint8_t> expected = source;
        for (size_t p = 0; p < source.size(); p += 4) {
            std::array<double, 3> in{}, c1{}, c2{};
            for (int ch = 0; ch < 3; ++ch) in[ch] = source[p + ch] / 255.0;
            if (c.contrastLevel != 1) {
                const auto t = lookupTiled(c.contrastLevel == 0 ? lower : higher, 289, 17, in);
                for (int ch = 0; ch < 3; ++ch) in[ch] += (t[ch] - in[ch]) * contrastAmount;
            }
            // The order matters: ruddiness is looked up with the colour after contrast, and
            // whitening with the result of ruddiness. Swapping the lookups would give other
            // colours.
            const auto r = lookup64(ruddy, in);
            for (int ch = 0; ch < 3; ++ch) c1[ch] = in[ch] + (r[ch] - in[ch]) * ruddyDegree;
            const auto w = lookup64(whiten, c1);
            for (int ch = 0; ch < 3; ++ch) {
                c2[ch] = c1[ch] + (w[ch] - c1[ch]) * whiteDegree;
                // The area weight blends from the contrast result and not from the source, because
                // contrastAmount already contains that weight. Alpha is left at the 255 copied
                // from the source.
                expected[p + ch] = static_cast<uint8_t>(std::lround((in[ch] + (c2[ch] - in[ch]) * area) * 255.0));
            }
        }
        // One step of tolerance allows for 8-bit rounding and for the GPU's lower precision
        // against the doubles used here.
        EXPECT_TRUE(test::imagesNear(expected, drawn, kW, kH, 1));
    }
    effect->Release();
}

}  // namespace
}  // namespace qel::video
