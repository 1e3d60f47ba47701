/*
 * Drives the engine facade through its public calls: the return codes over its lifetime, then raw
 * YUV frames and texture frames. Results are judged by return value, by the bytes in the buffer
 * and by what a recording observer collected. Effects have to be chosen with setVideoEffects
 * before a frame can succeed, and settings follow as JSON groups. A raw frame is changed in place,
 * while a texture frame answers through an output id and handle. The logger is one instance for
 * the process, so tests that give it an observer of their own also detach it before that observer
 * dies.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "astronaut_photo.h"
#include "detect/meta_data_frame_stats.h"
#include "engine/effect_ids.h"
#include "engine_test_support.h"
#include "vistrel/parameter_keys.h"
#include "vistrel/ve_status.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/gpu_image_context.h"
#include "face/landmark_text_reader.h"
#include "gpu_implement/gl/effect/effect_base.h"
#include "gpu_implement/gl/effect/effect_gpu_beauty.h"
#include "gpu_implement/gl/effect/effect_gpu_face_shape.h"
#include "gpu_implement/gl/program/gpu_mask_program.h"
#include "processing/native_render_engine.h"

namespace qel::video {
namespace {

using test::EngineTest;
using test::rawDesc;
using test::textureDesc;

// Seven public ids in a mixed order. The chain turns them into seven inner ids in an order of its
// own, which InnerEffectsAndDetectionsPerPath spells out.
const std::vector<int> kHostEffects = {104, 102, 101, 203, 201, 105, 202};

// Takes one engine through every state in turn: new, initialised, released, initialised again and
// deleted. Later checks depend on the state the earlier ones left.
TEST(EngineFacade, LifecycleCodes) {
    test::RecordingObserver observer;
    auto engine = std::make_unique<VideoProcessEngineImpl>();
    EXPECT_STREQ(engine->getInfoText(), "");
    // This entry is unsupported in either state, so it gives the same code here and after
    // initialize.
    EXPECT_EQ(engine->processHandleFrame(nullptr), kVeUnsupported);
    EXPECT_EQ(engine->release(), kVeNotInitialized);
    // An observer may be given before initialize; otherwise neither the refusal logged next nor
    // the initialisation callback would reach it.
    engine->setObserver(&observer);
    EXPECT_EQ(engine->setVideoEffects({104}), kVeNotInitialized);
    EXPECT_EQ(observer.countLogs(1, "setVideoEffects fail, engine not inited"), 1);
    EXPECT_EQ(engine->setResourceBundle("res"), kVeNotInitialized);
    EXPECT_EQ(engine->setEffectNode("m", 1, "t"), kVeNotInitialized);
    EXPECT_EQ(engine->removeEffectNode("m", 1), kVeNotInitialized);
    EXPECT_EQ(engine->saveEffectNodeConfig("m", 1), kVeNotInitialized);
    EXPECT_EQ(engine->resetEffectNodeConfig("m", 1), kVeNotInitialized);
    std::string text;
    EXPECT_EQ(engine->getEffectParameter("g", "k", 1, &text), kVeNotInitialized);
    EXPECT_EQ(engine->setEffectParameter("g", "k", "1", 1), kVeNotInitialized);
    EXPECT_EQ(engine->setParameter("beauty_effect_option", "{}"), kVeNotInitialized);

    ASSERT_EQ(engine->initialize(nullptr), 0) << "no GL context (run under xvfb-run -a)";
    EXPECT_EQ(observer.initialized, std::vector<int>{0});
    ASSERT_FALSE(observer.logs.empty());
    EXPECT_TRUE(observer.hasLogContaining(" glVer: ")) << "capability line";
    // Kept to show that a second initialize is refused and leaves the running render engine in
    // place.
    NativeRenderEngine* firstRender = engine->renderEngine();
    EXPECT_EQ(engine->initialize(nullptr), kVeAlreadyInitialized);
    EXPECT_EQ(engine->renderEngine(), firstRender);
    EXPECT_STREQ(engine->getInfoText(), "");
    EXPECT_EQ(engine->processHandleFrame(nullptr), kVeUnsupported);

    EXPECT_EQ(engine->setVideoEffects({}), kVeBadArgument);
    observer.clear();
    // "m" holds no material; nothing is loaded for the others to work on.
    EXPECT_EQ(engine->setEffectNode("m", 1, "t"), kVeFailed);
    // Each call uses its own node number, 1 to 4, so every log line below can belong to one call
    // only. Removing and saving report a wrong material, while setting and resetting report a
    // plain failure.
    EXPECT_EQ(engine->removeEffectNode("m", 2), kVeWrongMaterial);
    EXPECT_EQ(engine->saveEffectNodeConfig("m", 3), kVeWrongMaterial);
    EXPECT_EQ(engine->resetEffectNodeConfig("m", 4), kVeFailed);
    EXPECT_EQ(observer.countLogs(1, "[VideoProcess] setEffectNode failed, path: m, node: 1, template: t"), 1);
    EXPECT_EQ(observer.countLogs(1, "[VideoProcess] removeEffectNode failed, path: m, node: 2"), 1);
    EXPECT_EQ(observer.countLogs(1, "[VideoProcess] saveEffectNodeConfig failed, path: m, node: 3"), 1);
    EXPECT_EQ(observer.countLogs(1, "[VideoProcess] resetEffectNodeConfig reload failed, path: m, node: 4"), 1);
    // The same call gave kVeNotInitialized before; now that the engine is ready, the null output
    // is what gets refused.
    EXPECT_EQ(engine->getEffectParameter("g", "k", 1, nullptr), kVeBadArgument);

    observer.clear();
    EXPECT_EQ(engine->setResourceBundle("some/dir"), 0);
    ASSERT_EQ(observer.logs.size(), 1u);
    EXPECT_EQ(observer.logs[0].kind, kObserverLogInfo);
    EXPECT_EQ(observer.logs[0].text, "setResourceBundle: some/dir");

    EXPECT_EQ(engine->release(), 0);
    EXPECT_EQ(observer.countLogs(0, "video process engine released"), 1);
    EXPECT_EQ(EngineLogger::instance()->observer.load(), nullptr) << "release forgets the observer";
    EXPECT_EQ(engine->release(), kVeNotInitialized);
    EXPECT_EQ(engine->setResourceBundle("x"), kVeNotInitialized);

    // Initialise again; the observer has to be given again.
    observer.clear();
    ASSERT_EQ(engine->initialize(nullptr), 0);
    // The observer was forgotten by release, so neither the initialisation nor the log line of
    // setResourceBundle arrives.
    EXPECT_TRUE(observer.initialized.empty());
    EXPECT_EQ(engine->setResourceBundle("x"), 0);
    EXPECT_TRUE(observer.logs.empty());
    engine->setObserver(&observer);
    engine.reset();  // deleting an initialised engine releases it
    EXPECT_EQ(observer.countLogs(0, "video process engine released"), 1);
    // The observer lives on this stack frame and the logger outlives it, so no pointer to it may
    // stay behind.
    EngineLogger::instance()->resetObserver(&observer);
}

TEST(EngineFacade, DeletingAnUninitialisedEngineForgetsItsObserver) {
    test::RecordingObserver observer;
    auto engine = std::make_unique<VideoProcessEngineImpl>();
    engine->setObserver(&observer);
    ASSERT_EQ(EngineLogger::instance()->observer.load(), &observer);
    // release would answer kVeNotInitialized here, so the destructor itself has to clear the
    // pointer. Otherwise the logger would go on pointing at a dead stack object.
    engine.reset();
    EXPECT_EQ(EngineLogger::instance()->observer.load(), nullptr);
}

TEST(EngineFacade, ExportedFactoryMakesEngines) {
    IVideoProcessEngine* engine = createVideoProcessEngine(false);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->release(), kVeNotInitialized);
    delete engine;
}

// Adds nothing to the base fixture; it only gives the frame tests a common name.
class FrameEntryTest : public EngineTest {};

TEST_F(FrameEntryTest, DescriptionsAreValidatedFirst) {
    const int w = 16, h = 8;
    std::vector<uint8_t> buffer(w * h * 3 / 2, 0);
    struct Case {
        const char* name;
        VideoFrameDesc desc;
    };
    // 192 is the exact I420 size, 16 * 8 * 3 / 2. Each raw description below is wrong in one field
    // only, so a refusal can be traced to that field.
    VideoFrameDesc noData = rawDesc(nullptr, 192, w, h);
    VideoFrameDesc sizeZero = rawDesc(buffer.data(), 0, w, h);
    VideoFrameDesc formatZero = rawDesc(buffer.data(), 192, w, h, 0);
    VideoFrameDesc widthZero = rawDesc(buffer.data(), 192, 0, h);
    VideoFrameDesc texture = textureDesc(5, w, h);
    VideoFrameDesc kind3 = rawDesc(buffer.data(), 192, w, h);
    kind3.kind = 3;
    const Case cases[] = {{"no data", noData},    {"size 0", sizeZero},      {"format 0", formatZero},
                          {"width 0", widthZero}, {"texture kind", texture}, {"kind 3", kind3}};
    // With effects chosen, the refusals below cannot be put down to an empty list.
    ASSERT_EQ(engine_->setVideoEffects({104}), 0);
    observer_.clear();
    EXPECT_EQ(engine_->processYUVFrame(nullptr), kVeBadArgument);
    for (const Case& c : cases) EXPECT_EQ(engine_->processYUVFrame(&c.desc), -6) << c.name;
    EXPECT_TRUE(observer_.frames.empty()) << "no callback for refused descriptions";

    uint32_t outId = 0;
    uint64_t outHandle = 0;
    // Texture id 0 is GL's name for no texture.
    VideoFrameDesc noTexture = textureDesc(0, w, h);
    EXPECT_EQ(engine_->processTextureFrame(&noTexture, nullptr, &outId, &outHandle), kVeBadArgument);
    EXPECT_EQ(engine_->processTextureFrame(nullptr, nullptr, &outId, &outHandle), kVeBadArgument);
    // The two entries do not stand in for each other: a raw description is refused here just as a
    // texture is by processYUVFrame.
    VideoFrameDesc raw = rawDesc(buffer.data(), 192, w, h);
    EXPECT_EQ(engine_->processTextureFrame(&raw, nullptr, &outId, &outHandle), kVeBadArgument);
    EXPECT_TRUE(observer_.frames.empty());

    // Texture type 0 passes the check but no chain can be built for it.
    VideoFrameDesc typeZero = textureDesc(5, w, h, 0);
    EXPECT_EQ(engine_->processTextureFrame(&typeZero, nullptr, &outId, &outHandle), kVeBadArgument);
    // This frame got past the description checks, so its error does reach the frame callback,
    // unlike the refusals above.
    EXPECT_EQ(observer_.frames, std::vector<int>{-6});
}

TEST_F(FrameEntryTest, NotInitialisedAndEmptyListAreReported) {
    std::vector<uint8_t> buffer(16 * 8 * 3 / 2, 0);
    VideoFrameDesc desc = rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), 16, 8);
    EXPECT_EQ(engine_->processYUVFrame(&desc), kVeBadArgument) << "no effects chosen yet";
    EXPECT_EQ(observer_.frames, std::vector<int>{-6});
    engine_->release();
    // release has dropped the observer, so without this call the two callbacks checked below would
    // be lost.
    engine_->setObserver(&observer_);
    observer_.clear();
    EXPECT_EQ(engine_->processYUVFrame(&desc), kVeNotInitialized);
    uint32_t outId = 0;
    // No texture 5 was made here. The id is not looked at, because the missing initialisation is
    // found first.
    VideoFrameDesc tex = textureDesc(5, 16, 8);
    EXPECT_EQ(engine_->processTextureFrame(&tex, nullptr, &outId, nullptr), kVeNotInitialized);
    EXPECT_EQ(observer_.frames, (std::vector<int>{-3, -3}));
}

// The short buffer is exactly as large as its allocation, so any read or write
// beyond it is caught by AddressSanitizer.
TEST_F(FrameEntryTest, ShortBufferIsRefusedUntouched) {
    // Both sides are odd, so chroma is rounded up to 17x9 in each of two planes. Rounding down to
    // 16x8 would ask for only 561 + 256 = 817 bytes, and the 866 bytes given here would pass by
    // mistake.
    const int w = 33, h = 17;  // I420: 561 + 2 * 17 * 9 = 867 bytes
    const size_t full = 867;
    ASSERT_EQ(engine_->setVideoEffects({104}), 0);
    auto buffer = std::make_unique<uint8_t[]>(full - 1);
    // 31 is odd, so the pattern runs through all 256 byte values before it repeats, and a stray
    // write is unlikely to match what was there.
    for (size_t i = 0; i < full - 1; ++i) buffer[i] = static_cast<uint8_t>(i * 31);
    const std::vector<uint8_t> before(buffer.get(), buffer.get() + full - 1);
    VideoFrameDesc desc = rawDesc(buffer.get(), static_cast<int64_t>(full - 1), w, h, 1, 1, 1);
    observer_.clear();
    EXPECT_EQ(engine_->processYUVFrame(&desc), kVeBadArgument);
    EXPECT_TRUE(observer_.frames.empty());
    EXPECT_EQ(std::vector<uint8_t>(buffer.get(), buffer.get() + full - 1), before);

    uint32_t outId = 0;
    VideoFrameDesc tex = textureDesc(5, w, h);
    // A buffer that comes along with a texture has to pass the same size check.
    EXPECT_EQ(engine_->processTextureFrame(&tex, &desc, &outId, nullptr), kVeBadArgument);
    EXPECT_EQ(std::vector<uint8_t>(buffer.get(), buffer.get() + full - 1), before);

    // The exact size is accepted.
    std::vector<uint8_t> exact = test::gradientI420(w, h, 1, 1);
    // Ties the number worked out by hand to the size the test helper produces.
    ASSERT_EQ(exact.size(), full);
    VideoFrameDesc good = rawDesc(exact.data(), static_cast<int64_t>(full), w, h, 1, 1, 1);
    EXPECT_EQ(engine_->processYUVFrame(&good), 0);
}

// A frame the chain could not draw comes back exactly as it went in: with the
// chain's error when an effect failed, with success when effects only skipped it.
TEST_F(FrameEntryTest, FramesNoEffectDrewComeBackUntouched) {
    struct Case {
        const char* name;
        std::vector<int> effects;
        const char* group;
        const char* json;
        int w, h;
        int expected;
    } cases[] = {
        {"beauty on a 1x1 frame",
         {kPublicBeauty},
         "beauty_effect_option",
         R"({"enable": true, "smoothness": 0.8})",
         1,
         1,
         kVeBadArgument},
        {"missing table",
         {kPublicFilter},
         "filter_effect_option",
         R"({"enable": true, "strength": 1.0, "path": "/nonexistent/missing.cube"})",
         32,
         16,
         kVeBadArgument},
        {"low light skips a bright frame",
         {kPublicLowlight},
         "lowlight_enhance_option",
         R"({"enable": 1, "mode": 0})",
         32,
         16,
         kVeOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run on the same engine, so the effect list is replaced for each of them.
        ASSERT_EQ(engine_->setVideoEffects(c.effects), 0);
        ASSERT_EQ(engine_->setParameter(c.group, c.json), 0);
        std::vector<uint8_t> buffer = test::gradientI420(c.w, c.h, 1, 1);
        // The engine works in place, so the comparison needs a copy from before the call.
        const std::vector<uint8_t> before = buffer;
        VideoFrameDesc desc = rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), c.w, c.h, 1, 1, 1);
        EXPECT_EQ(engine_->processYUVFrame(&desc), c.expected);
        EXPECT_EQ(buffer, before);
        // Switches the effect off so that its setting does not carry over into the next case.
        ASSERT_EQ(engine_->setParameter(c.group, R"({"enable": false})"), 0);
    }
}

TEST_F(FrameEntryTest, OtherRawFormatsAreRefusedNotConverted) {
    ASSERT_EQ(engine_->setVideoEffects({104}), 0);
    // 512 bytes, enough for 4 bytes a pixel, so a refusal is not caused by a short buffer.
    std::vector<uint8_t> buffer(16 * 8 * 4, 77);
    const std::vector<uint8_t> before = buffer;
    struct Case {
        uint32_t format;
        // Four formats are answered as unsupported, -5, while 9 is answered as a bad argument, -6.
        int expected;
    } cases[] = {{2, -5}, {3, -5}, {6, -5}, {8, -5}, {9, -6}};
    for (const Case& c : cases) {
        observer_.clear();
        VideoFrameDesc desc = rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), 16, 8, c.format);
        EXPECT_EQ(engine_->processYUVFrame(&desc), c.expected) << "format " << c.format;
        // Unlike an incomplete description, a refused format is reported through the frame
        // callback, with the code that was returned.
        EXPECT_EQ(observer_.frames, std::vector<int>{c.expected});
    }
    EXPECT_EQ(buffer, before);
}

TEST_F(FrameEntryTest, InnerEffectsAndDetectionsPerPath) {
    ASSERT_EQ(engine_->setVideoEffects(kHostEffects), 0);
    std::vector<uint8_t> buffer = test::gradientI420(16, 8, 1, 1);
    VideoFrameDesc desc = rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), 16, 8);
    observer_.clear();
    // The return value does not matter here; the test reads the chain from the log lines written
    // when it is built.
    engine_->processYUVFrame(&desc);
    EXPECT_EQ(observer_.countLogs(0, "inner effects: 103 203 202 201 303 301 204 302 901 "), 1);
    EXPECT_EQ(observer_.countLogs(0, "inner detections: 1 "), 1);
    EXPECT_EQ(engine_->innerDetections(), std::vector<int>{1});

    // Same list, same path: no rebuild.
    observer_.clear();
    engine_->processYUVFrame(&desc);
    EXPECT_FALSE(observer_.hasLogContaining("inner effects"));

    // The texture path rebuilds without conversion nodes.
    GPUImageContext::attach();
    // GL calls work only with a current context, so the test attaches one to make the texture and
    // again to drop it. Left to the end of the scope, the texture would be destroyed with no
    // context attached.
    auto glTexture = test::makeTexture(std::vector<uint8_t>(16 * 8 * 4, 90), 16, 8);
    GPUImageContext::detach();
    VideoFrameDesc tex = textureDesc(glTexture->id, 16, 8);
    uint32_t outId = 0;
    // Starts at a value other than 0, so the zero checked below must have been written by the
    // call.
    uint64_t outHandle = 99;
    observer_.clear();
    engine_->processTextureFrame(&tex, nullptr, &outId, &outHandle);
    EXPECT_EQ(observer_.countLogs(0, "inner effects: 203 202 201 303 301 204 302 "), 1);
    EXPECT_EQ(observer_.countLogs(0, "inner detections: "), 1) << "types are added only once";
    EXPECT_EQ(outId, glTexture->id) << "nothing drew: the caller's texture comes back";
    EXPECT_EQ(outHandle, 0u);

    // Back on the YUV path the chain is built again.
    observer_.clear();
    engine_->processYUVFrame(&desc);
    // The effect list is unchanged, so the rebuild comes from the change of path alone, and both
    // conversion nodes are back.
    EXPECT_EQ(observer_.countLogs(0, "inner effects: 103 203 202 201 303 301 204 302 901 "), 1);
    GPUImageContext::attach();
    glTexture.reset();
    GPUImageContext::detach();
}

// With beauty, face shape and makeup on, a frame's landmark text is read once,
// by the landmark handler; the effects take the points it read.
TEST_F(FrameEntryTest, EachLandmarkUpdateIsReadOnceForAllFaceEffects) {
    // All three effects need the face points. If each parsed the text for itself, one frame would
    // count three reads and not one.
    ASSERT_EQ(engine_->setVideoEffects({kPublicBeauty, kPublicFaceShape, kPublicMakeup}), 0);
    ASSERT_EQ(engine_->setParameter(keys::beauty_effect::kGroup, R"({"enable": true})"), 0);
    ASSERT_EQ(engine_->setParameter(keys::face_shape_beauty::kGroup, R"({"enable": true})"), 0);
    ASSERT_EQ(engine_->setParameter(keys::makeup::kGroup, R"({"enable_mu": true})"), 0);
    // This switch goes through a command; the engine refuses to store it when its group is set
    // directly.
    ASSERT_EQ(engine_->setParameter(keys::face_beauty::kCommand, R"({"enable_fb": true})"), 0);
    const std::string landmarks = test::astronautLandmarkJson();
    std::vector<uint8_t> buffer = test::gradientI420(320, 240, 1, 1);
    for (int frame = 0; frame < 3; ++frame) {
        // The counter runs on across frames, so only the difference over one frame is compared.
        const uint64_t before = landmarkTextReads();
        // The text is sent anew for every frame, so each pass has an update of its own to read.
        ASSERT_EQ(engine_->setParameter(keys::face_landmark::kCommand, landmarks.c_str()), 0);
        VideoFrameDesc desc = rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), 320, 240);
        EXPECT_EQ(engine_->processYUVFrame(&desc), 0);
        EXPECT_EQ(landmarkTextReads() - before, 1u) << "frame " << frame;
    }
    const NativeRenderEngine& render = *engine_->renderEngine();
    for (const int id : {kInnerBeauty, kInnerFaceShape, kInnerMakeup}) {
        // Guards the count above: with the effects switched off, a single read would prove
        // nothing.
        ASSERT_TRUE(render.effect(id) && render.effect(id)->enabled) << id;
    }
    const auto beauty = std::dynamic_pointer_cast<EffectGPUBeauty>(render.effect(kInnerBeauty));
    // One face in the mask mesh and one in the warp show that the points from the single read
    // reached both effects.
    EXPECT_EQ(beauty->maskProgram->mesh.faceCount, 1u);
    const auto shape = std::dynamic_pointer_cast<EffectGPUFaceShape>(render.effect(kInnerFaceShape));
    EXPECT_EQ(shape->faceShapeProgram()->warp().faceCount(), 1);
}

// One colour description and the codes for the picture that goes with it. range and matrix go into
// the frame description, while cpuRange and cpuMatrix make the test gradient. The pairs are equal
// except in the last row, where unset codes must behave like range 1 with matrix 4.
struct ColourCase {
    const char* name;
    uint32_t range;
    uint32_t matrix;
    int cpuRange;  // codes the test's reference conversion uses
    int cpuMatrix;
};

const ColourCase kColourCases[] = {
    {"bt601_limited", 0, 4, 0, 4},
    {"bt601_full", 1, 3, 1, 3},
    {"bt709_limited", 0, 1, 0, 1},
    {"bt709_full", 1, 1, 1, 1},
    {"bt2020_limited", 0, 7, 0, 7},
    {"bt2020_full", 1, 8, 1, 8},
    {"codes_unset", kColourCodeUnset, kColourCodeUnset, 1, 4},
};

// A YUV frame through the conversion nodes alone (104 has no effect class yet)
// comes back as it went in.
TEST_F(FrameEntryTest, SmallFrameRoundTripsThroughConversionNodes) {
    ASSERT_EQ(engine_->setVideoEffects({104}), 0);
    for (const ColourCase& c : kColourCases) {
        std::vector<uint8_t> buffer = test::gradientI420(64, 48, c.cpuRange, c.cpuMatrix);
        const std::vector<uint8_t> original = buffer;
        VideoFrameDesc desc = rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), 64, 48, 1, c.range, c.matrix);
        EXPECT_EQ(engine_->processYUVFrame(&desc), 0) << c.name;
        // Going to RGB and back rounds 8-bit values twice, so the bytes are compared with a
        // tolerance and not for equality.
        EXPECT_LE(test::maxAbsDiff(buffer, original), test::kRoundTripTolerance) << c.name;
    }
}

TEST_F(FrameEntryTest, HdFrameRoundTripsThroughConversionNodes) {
    ASSERT_EQ(engine_->setVideoEffects({104}), 0);
    for (const ColourCase& c : kColourCases) {
        // The row with unset codes is covered by the small frame only.
        if (c.range == kColourCodeUnset) continue;
        // 1280 * 720 * 3 / 2 = 1382400 bytes a frame, run once for each of the six remaining rows.
        std::vector<uint8_t> buffer = test::gradientI420(1280, 720, c.cpuRange, c.cpuMatrix);
        const std::vector<uint8_t> original = buffer;
        VideoFrameDesc desc =
            rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), 1280, 720, 1, c.range, c.matrix);
        EXPECT_EQ(engine_->processYUVFrame(&desc), 0) << c.name;
        EXPECT_LE(test::maxAbsDiff(buffer, original), test::kRoundTripTolerance) << c.name;
    }
}

TEST_F(FrameEntryTest, HdrModesBypassTheChainAndModeZeroLeavesThem) {
    ASSERT_EQ(engine_->setVideoEffects({104}), 0);
    std::vector<uint8_t> buffer = test::gradientI420(32, 16, 1, 4);
    VideoFrameDesc desc = rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), 32, 16, 1, 1, 4);
    ASSERT_EQ(engine_->processYUVFrame(&desc), 0);
    // The reference is the picture after one pass through the chain, not the gradient, since the
    // conversion may already have moved some values.
    const std::vector<uint8_t> processed = buffer;

    // Count engine resource releases through the forwarded debug log.
    ASSERT_EQ(engine_->setParameter("debug_param", R"({"logfile_enable": true})"), 0);
    ASSERT_EQ(engine_->setVideoEffects({104}), 0);
    ASSERT_EQ(engine_->setParameter("sdr_hdr_option", R"({"mode": 1})"), 0);
    EXPECT_EQ(engine_->hdrMode(), 1);
    observer_.clear();
    // An 8-bit frame is no HDR-to-SDR input.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(engine_->processYUVFrame(&desc), kVeBadArgument);
    EXPECT_TRUE(observer_.frames.empty()) << "the HDR short cut sends no frame callback";
    int releases = 0;
    for (const auto& l : observer_.logs)
        releases += l.text.find("NativeRenderEngine ReleaseGLResources") != std::string::npos;
    EXPECT_EQ(releases, 1) << "resources go once, not on every HDR frame";
    EXPECT_EQ(buffer, processed) << "refused frames leave the buffer alone";

    uint32_t outId = 0;
    // Not 0 at the start, so the check for 0 further down shows that the call wrote it.
    uint64_t outHandle = 5;
    GPUImageContext::attach();
    auto glTexture = test::makeTexture(std::vector<uint8_t>(32 * 16 * 4, 90), 32, 16);
    GPUImageContext::detach();
    VideoFrameDesc tex = textureDesc(glTexture->id, 32, 16);
    // No resource directory, so no tables: the caller's texture comes back.
    EXPECT_EQ(engine_->processTextureFrame(&tex, nullptr, &outId, &outHandle), kVeFailed);
    EXPECT_EQ(outId, glTexture->id);
    EXPECT_EQ(outHandle, 0u);
    GPUImageContext::attach();
    glTexture.reset();
    GPUImageContext::detach();

    ASSERT_EQ(engine_->setParameter("sdr_hdr_option", R"({"mode": 2})"), 0);
    EXPECT_EQ(engine_->hdrMode(), 2);
    // An unknown mode is accepted by the call, which returns 0, but the mode in force stays at 2.
    ASSERT_EQ(engine_->setParameter("sdr_hdr_option", R"({"mode": 7})"), 0);
    EXPECT_EQ(engine_->hdrMode(), 2);
    ASSERT_EQ(engine_->setParameter("sdr_hdr_option", R"({"mode": 0})"), 0);
    EXPECT_EQ(engine_->hdrMode(), 0);
    observer_.clear();
    // Leaving HDR mode needs no new setVideoEffects: the chain is rebuilt by the next frame, and
    // the frame callback is back as well.
    EXPECT_EQ(engine_->processYUVFrame(&desc), 0);
    EXPECT_EQ(observer_.frames, std::vector<int>{0});
    // The buffer has been through the conversion once before, so a second pass may shift a value
    // by rounding only.
    EXPECT_LE(test::maxAbsDiff(buffer, processed), 2) << "the chain ran again";
}

TEST_F(FrameEntryTest, LowlightSwitchesOnFromDarkFrames) {
    int64_t now = 5000000;
    // Each reading moves the clock on by 33, so time passes evenly for the detector and the test
    // never waits.
    engine_->setLowlightClock([&now] { return now += 33; });
    ASSERT_EQ(engine_->setVideoEffects({104}), 0);
    ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"enable": 1, "mode": 0})"), 0);
    std::vector<uint8_t> dark(32 * 16 * 3 / 2, 128);
    std::vector<uint8_t> lit = dark;
    // Only the first 32 * 16 = 512 bytes, the luma plane, turn dark; chroma stays neutral at 128.
    std::fill(dark.begin(), dark.begin() + 32 * 16, 30);
    // A lit first frame decides "off"; then 15 dark frames are needed.
    VideoFrameDesc litDesc = rawDesc(lit.data(), static_cast<int64_t>(lit.size()), 32, 16, 1, 1, 4);
    engine_->processYUVFrame(&litDesc);
    ASSERT_FALSE(engine_->lowlightAdaptive());
    for (int i = 1; i <= 15; ++i) {
        // Each round gets a fresh copy, because the engine writes into the buffer and the detector
        // must see the same darkness every time.
        std::vector<uint8_t> frame = dark;
        VideoFrameDesc desc = rawDesc(frame.data(), static_cast<int64_t>(frame.size()), 32, 16, 1, 1, 4);
        // Until the switch is on the low-light effect chooses not to draw: still a success.
        ASSERT_EQ(engine_->processYUVFrame(&desc), kVeOk) << "frame " << i;
        // Frames 1 to 14 must leave the switch off and frame 15 must turn it on, so a change one
        // frame early or late fails.
        EXPECT_EQ(engine_->lowlightAdaptive(), i == 15) << "frame " << i;
    }
    // The decision is also stored as a parameter of the group, where effects can read it.
    EXPECT_TRUE(engine_->renderEngine()->GetParameter("lowlight_enhance_option", "adaptive").toBool());
    ASSERT_FALSE(observer_.detects.empty());
    EXPECT_EQ(observer_.detects.back().detectType, 1);

    // Mode 0 again restarts the automaton.
    ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"mode": 0})"), 0);
    EXPECT_FALSE(engine_->lowlightAdaptive());
    ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"mode": 1})"), 0);
    // No frame ran since the reset, so the switch is on because of mode 1 alone and not through
    // the detector.
    EXPECT_TRUE(engine_->lowlightAdaptive());
}

// A texture frame may come with its picture in memory; the detectors then read
// that buffer, and never past it when the texture claims more rows.
TEST_F(FrameEntryTest, TextureFrameWithBufferFeedsTheDetectors) {
    ASSERT_EQ(engine_->setVideoEffects({104, 101}), 0);
    ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"enable": 1, "mode": 0})"), 0);
    const int w = 32, h = 16;
    // Allocated at exactly 32 * 16 * 3 / 2 = 768 bytes, so a read past the end is caught by
    // AddressSanitizer.
    auto buffer = std::make_unique<uint8_t[]>(w * h * 3 / 2);
    // Luma is 60 while the texture is filled with 90, so a mean of 60 can only come from this
    // buffer.
    std::memset(buffer.get(), 60, w * h);
    std::memset(buffer.get() + w * h, 128, w * h / 2);
    VideoFrameDesc yuv = rawDesc(buffer.get(), w * h * 3 / 2, w, h, 1, 1, 4);
    GPUImageContext::attach();
    // The texture is 32x32, tall enough for both descriptions below: the first claims 16 rows of
    // it, the second all 32.
    auto glTexture = test::makeTexture(std::vector<uint8_t>(w * 2 * h * 4, 90), w, 2 * h);
    GPUImageContext::detach();

    uint32_t outId = 0;
    VideoFrameDesc same = textureDesc(glTexture->id, w, h);
    observer_.clear();
    engine_->processTextureFrame(&same, &yuv, &outId, nullptr);
    ASSERT_EQ(observer_.detects.size(), 1u);
    EXPECT_EQ(observer_.detects[0].result, 0);
    auto stats = std::dynamic_pointer_cast<MetaDataFrameStats>(observer_.detects[0].info);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->mean, 60u);

    VideoFrameDesc taller = textureDesc(glTexture->id, w, 2 * h);
    observer_.clear();
    EXPECT_EQ(engine_->processTextureFrame(&taller, &yuv, &outId, nullptr), kVeBadArgument)
        << "the buffer holds only half the rows";
    // The refusal comes before the detectors run, so none of them sees a buffer with too few rows.
    EXPECT_TRUE(observer_.detects.empty());
    EXPECT_EQ(observer_.frames, std::vector<int>{kVeBadArgument});
    GPUImageContext::attach();
    glTexture.reset();
    GPUImageContext::detach();
}

// Nothing is read back for a texture frame that cannot draw: the claimed size
// is the largest accepted, so read-back buffers for it would cost 1.5 GB.
TEST_F(FrameEntryTest, TextureFramesThatCannotDrawReadNothingBack) {
    ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"enable": 1, "mode": 0})"), 0);
    GPUImageContext::attach();
    auto glTexture = test::makeTexture(std::vector<uint8_t>(16 * 8 * 4, 90), 16, 8);
    GPUImageContext::detach();
    const int side = I420VideoFrame::kMaxDimension;
    // An id well away from the one just made, standing for a texture that does not exist.
    const GLuint missing = glTexture->id + 1000;
    uint32_t outId = 0;
    uint64_t outHandle = 5;

    // The reserved id maps to an internal id without an effect class.
    ASSERT_EQ(engine_->setVideoEffects({kPublicReserved204}), 0);
    VideoFrameDesc emptyChain = textureDesc(glTexture->id, side, side);
    observer_.clear();
    EXPECT_EQ(engine_->processTextureFrame(&emptyChain, nullptr, &outId, &outHandle), kVeBadArgument);
    EXPECT_EQ(observer_.frames, std::vector<int>{kVeBadArgument}) << "answered as the render engine answers";
    // An empty chain still answers with the caller's texture and a zero handle, although the call
    // fails.
    EXPECT_EQ(outId, glTexture->id);
    EXPECT_EQ(outHandle, 0u);
    EXPECT_TRUE(observer_.detects.empty());

    // Runs once through the normal chain and once through the HDR short cut; both must refuse the
    // missing texture before any work is done.
    for (const int hdr : {0, 1}) {
        SCOPED_TRACE(hdr);
        ASSERT_EQ(engine_->setParameter("sdr_hdr_option", hdr ? R"({"mode": 1})" : R"({"mode": 0})"), 0);
        ASSERT_EQ(engine_->setVideoEffects({104, 101}), 0);
        VideoFrameDesc noTexture = textureDesc(missing, side, side);
        observer_.clear();
        // Put back to 0 because the call above wrote a real id. That it stays 0 shows a refused
        // description leaves the output alone.
        outId = 0;
        EXPECT_EQ(engine_->processTextureFrame(&noTexture, nullptr, &outId, &outHandle), kVeBadArgument);
        EXPECT_TRUE(observer_.frames.empty()) << "refused as a bad description";
        EXPECT_TRUE(observer_.detects.empty());
        EXPECT_EQ(outId, 0u);
    }
    GPUImageContext::attach();
    glTexture.reset();
    GPUImageContext::detach();
}

// An observer that logs through the engine's logger from its callbacks.
class LoggingObserver : public test::RecordingObserver {
public:
    void onLog(int kind, const char* text) override {
        RecordingObserver::onLog(kind, text);
        VE_LOGI("observer saw a line");
    }
    void onEffectProcessed(int result, int id, int ms) override {
        RecordingObserver::onEffectProcessed(result, id, ms);
        VE_LOGW("observer saw an effect");
    }
    void onFrameProcessed(int result) override {
        RecordingObserver::onFrameProcessed(result);
        VE_LOGE("observer saw a frame");
    }
};

TEST(EngineFacade, ObserverLoggingFromCallbacksDoesNotDeadlock) {
    LoggingObserver observer;
    auto engine = std::make_unique<VideoProcessEngineImpl>();
    engine->setObserver(&observer);
    ASSERT_EQ(engine->initialize(nullptr), 0);
    // Switches log forwarding on, so that lines written inside the callbacks come back to the
    // observer.
    ASSERT_EQ(engine->setParameter("debug_param", R"({"logfile_enable": true})"), 0);
    ASSERT_EQ(engine->setVideoEffects({104}), 0);
    std::vector<uint8_t> buffer = test::gradientI420(16, 8, 1, 1);
    VideoFrameDesc desc = rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), 16, 8);
    EXPECT_EQ(engine->processYUVFrame(&desc), 0);
    EXPECT_EQ(observer.frames, std::vector<int>{0});
    // Not only did nothing hang: the line logged inside the frame callback was delivered too.
    EXPECT_TRUE(observer.hasLogContaining("observer saw a frame"));
    engine.reset();
    EngineLogger* logger = EngineLogger::instance();
    // These flags belong to the shared logger and outlive the engine, so they are put back for the
    // tests that follow.
    logger->enabled = false;
    logger->forwardToObserver = false;
    logger->resetObserver(&observer);
}

}  // namespace
}  // namespace qel::video
