/*
 * Drives NativeRenderEngine directly with scripted effects registered under real ids:
 * SetRenderEffects builds a chain from the registry and Process sends a frame through it. The
 * global gScripts links tests and effects in both directions, carrying results and flags in, and
 * update counts and input textures out. An effect reads `enabled` only when it is constructed, so
 * that flag must be set before SetRenderEffects, while `result` and `copies` are read at each
 * draw. Tests then check the returned status, the observer's reports, the frame's texture id and
 * the pixels.
 */
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/base_render_program.h"
#include "processing/native_render_engine.h"
#include "recording_observer.h"
#include "util/rgba_to_i420.h"

namespace qel::video {
namespace {

using test::GLTest;

// Stand-in effects with a scripted result; a successful draw fills the output
// with the effect's colour, or copies its input when `copies`.
struct Script {
    // 0 means drawn, 1 skipped and a negative value an error, as the rows of RenderResultTest use
    // them.
    int result = 0;
    bool enabled = true;
    bool copies = false;
    int updates = 0;
    // Holds a reference to a GL texture, so the map has to be cleared while the context is still
    // current.
    std::shared_ptr<TextureBase> lastInput;
};
// Looked up with operator[], so an id that no test configured gets the defaults: enabled,
// successful and filling with its colour.
std::map<int, Script> gScripts;

class ScriptedEffect : public GLEffectBase {
public:
    explicit ScriptedEffect(int id) : GLEffectBase(id, kNodeEffect, gScripts[id].enabled) {}
    int Init() override { return 0; }
    void UpdateParams() override { ++gScripts[effectId].updates; }
    int drawEffect(const std::shared_ptr<I420VideoFrame>&) override {
        Script& s = gScripts[effectId];
        s.lastInput = inputTexture;
        if (s.result == 0 && s.copies) {
            // Created on the first copying draw, when a GL context is sure to be current, and then
            // reused.
            if (!copy_) copy_ = std::make_unique<BaseRenderProgram>();
            drawPass(*copy_, *outputFBO, {{BaseRenderProgram::kTexture, inputTexture.get()}});
        } else if (s.result == 0) {
            outputFBO->bindFrameBuffer();
            // The red byte read back is the id modulo 256: 201 and 202 give themselves, 301 gives
            // 45. This lets a test tell from one pixel which effect drew last.
            glClearColor(static_cast<float>(effectId % 256) / 255.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            outputFBO->unbindFrameBuffer();
        }
        // With any result but 0 the output framebuffer has not been touched.
        return s.result;
    }

private:
    std::unique_ptr<BaseRenderProgram> copy_;
};

// Having the id as a template argument gives each id its own plain function, with no captured
// state.
template <int Id>
std::shared_ptr<EffectBase> makeScripted() {
    return std::make_shared<ScriptedEffect>(Id);
}

class RenderEngineTest : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        gScripts.clear();
        // Registration must come before SetRenderEffects, which looks up the factories by id.
        EffectRegistry::add(201, &makeScripted<201>);
        EffectRegistry::add(202, &makeScripted<202>);
        EffectRegistry::add(301, &makeScripted<301>);
        engine_ = std::make_unique<NativeRenderEngine>();
        engine_->observer = &observer_;
    }
    void TearDown() override {
        // The effects own GL objects, so the engine goes before GLTest::TearDown gives up the
        // context.
        engine_.reset();
        for (int id : {201, 202, 301}) EffectRegistry::add(id, nullptr);
        gScripts.clear();
        EngineLogger* logger = EngineLogger::instance();
        logger->enabled = false;
        logger->forwardToObserver = false;
        logger->resetObserver(&observer_);
        GLTest::TearDown();
    }

    // The frame stores only the texture's id, not a reference, so the caller must keep the texture
    // alive until Process has returned.
    std::shared_ptr<I420VideoFrame> textureFrame(const std::shared_ptr<GLTexture>& texture, int w, int h) {
        std::shared_ptr<I420VideoFrame> frame;
        makeSharedI420VideoFrame(frame, true);
        frame->flags = 2;
        frame->textureId = texture->id;
        frame->textureType = 1;
        frame->SetWidth(w);
        frame->SetHeight(h);
        return frame;
    }

    // A frame over a packed I420 picture of even size, with its colour codes.
    static std::shared_ptr<I420VideoFrame> wrapPacked(std::vector<uint8_t>& packed, int w, int h, int range,
                                                      int matrix) {
        std::shared_ptr<I420VideoFrame> frame;
        makeSharedI420VideoFrame(frame, true);
        // For 64 x 48 the luma plane takes 3072 bytes, U starts at 3072 and V at 3840, each with
        // 768 bytes. The division by 4 is exact only for even sizes. The planes are not copied, so
        // the vector must outlive the frame and shows the result afterwards.
        if (frame->WrapPlanes(w * h, packed.data(), w * h / 4, packed.data() + w * h, w * h / 4,
                              packed.data() + w * h * 5 / 4, w, h, w, w / 2, w / 2) != 0) {
            return nullptr;
        }
        frame->colourRange = range;
        frame->colourMatrix = matrix;
        return frame;
    }

    std::vector<int> chainIds() const {
        std::vector<int> ids;
        for (const auto& e : engine_->chain()) ids.push_back(e->effectId);
        return ids;
    }

    test::RecordingObserver observer_;
    std::unique_ptr<NativeRenderEngine> engine_;
};

struct ColourCase {
    const char* name;
    int range;
    int matrix;
};

class RenderRoundTripTest : public RenderEngineTest, public ::testing::WithParamInterface<ColourCase> {};

// The conversion pair around an effect that copies its input gives the frame
// back, and the output convertor reads the copy's framebuffer, not a copy of
// it. With the effect off the frame comes back exactly as it came and nothing
// is drawn: not even the framebuffers are fetched.
TEST_P(RenderRoundTripTest, ConversionNodesAroundOneEffect) {
    const ColourCase& c = GetParam();
    const int w = 64, h = 48;
    // The off case has to run first: it expects no reports and no final framebuffer, and the on
    // case leaves both behind.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "copying effect on" : "every effect off");
        std::vector<uint8_t> packed = test::gradientI420(w, h, c.range, c.matrix);
        const std::vector<uint8_t> original = packed;
        const std::shared_ptr<I420VideoFrame> frame = wrapPacked(packed, w, h, c.range, c.matrix);
        ASSERT_NE(frame, nullptr);
        gScripts[202].enabled = on;
        gScripts[202].copies = true;
        engine_->SetRenderEffects({103, 202, 901});
        ASSERT_EQ(chainIds(), (std::vector<int>{103, 202, 901}));
        EXPECT_EQ(engine_->Process(frame, NativeRenderEngine::kModeYUV), 0);
        if (!on) {
            EXPECT_TRUE(observer_.effects.empty());
            EXPECT_EQ(packed, original);
            EXPECT_EQ(engine_->finalFBO(), nullptr);
            continue;
        }
        // Rounding on the way to RGBA and back allows small differences, unlike the exact
        // comparison in the off case.
        EXPECT_LE(test::maxAbsDiff(packed, original), test::kRoundTripTolerance);
        const auto* copy = dynamic_cast<GPUEffectBase*>(engine_->effect(202).get());
        auto* output = dynamic_cast<GPUEffectBase*>(engine_->chain().back().get());
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(output, nullptr);
        // Sharing one framebuffer proves that the convertor added no extra draw.
        EXPECT_EQ(output->GetOutputFBO(), copy->outputFBO);
    }
}

INSTANTIATE_TEST_SUITE_P(Colour, RenderRoundTripTest,
                         ::testing::Values(ColourCase{"bt601_limited", 0, 4}, ColourCase{"bt601_full", 1, 3},
                                           ColourCase{"bt709_limited", 0, 1}, ColourCase{"bt709_full", 1, 1},
                                           ColourCase{"bt2020_limited", 0, 7}, ColourCase{"bt2020_full", 1, 8}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(RenderEngineTest, SuccessfulBeautyIsReportedAsAggregateOnly) {
    const int w = 32, h = 24;
    std::vector<uint8_t> packed = test::gradientI420(w, h, 1, 1);
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    ASSERT_EQ(frame->WrapPlanes(w * h, packed.data(), w * h / 4, packed.data() + w * h, w * h / 4,
                                packed.data() + w * h * 5 / 4, w, h, w, w / 2, w / 2),
              0);
    frame->colourRange = 1;
    frame->colourMatrix = 1;
    engine_->SetRenderEffects({103, 201, 901});
    ASSERT_EQ(engine_->Process(frame, NativeRenderEngine::kModeYUV), 0);
    // Three nodes ran but one report arrives: the two conversion nodes are silent, and 201 appears
    // only through its aggregate with public id 101.
    ASSERT_EQ(observer_.effects.size(), 1u);
    EXPECT_EQ(observer_.effects[0].result, 0);
    EXPECT_EQ(observer_.effects[0].publicId, 101);
    // The frame's texture is the last successful effect's output: the output
    // convertor's, which read 201's framebuffer back in place.
    const auto out = engine_->chain().back();
    auto* gpu = dynamic_cast<GPUEffectBase*>(out.get());
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(frame->textureId, dynamic_cast<GLTexture*>(gpu->GetOutputTexture().get())->id);
    EXPECT_EQ(gpu->GetOutputFBO(), dynamic_cast<GPUEffectBase*>(engine_->effect(201).get())->outputFBO);
    // 201 filled the picture with red 201/255; the planes now say so.
    uint8_t y0, u0, v0;
    const uint8_t red[4] = {201, 0, 0, 255};
    // Converts a single pixel on the CPU with the frame's own range and matrix, both 1, to get the
    // expected plane values.
    ConvertRGBAToI420(red, 4, &y0, 1, &u0, 1, &v0, 1, 1, 1, 1, 1);
    EXPECT_NEAR(packed[0], y0, 2);
    // The first U byte follows the 32 * 24 = 768 luma bytes.
    EXPECT_NEAR(packed[w * h], u0, 2);
}

TEST_F(RenderEngineTest, FailingEffectIsSkippedAndNextReadsItsInput) {
    gScripts[201].result = -3;
    auto input = test::makeTexture(std::vector<uint8_t>(16 * 16 * 4, 10), 16, 16);
    auto frame = textureFrame(input, 16, 16);
    engine_->SetRenderEffects({201, 202});
    EXPECT_EQ(engine_->Process(frame, NativeRenderEngine::kModeTexture), 0);
    // Had the failed effect's output been passed on, 202 would have read a framebuffer that
    // nothing was drawn into.
    EXPECT_EQ(gScripts[202].lastInput, gScripts[201].lastInput) << "202 reads what 201 was given";
    // The failure of 201 produces no report here; the single one is the success of 202 under
    // public id 102.
    ASSERT_EQ(observer_.effects.size(), 1u);
    EXPECT_EQ(observer_.effects[0].result, 0);
    EXPECT_EQ(observer_.effects[0].publicId, 102);
    // The last effect wrote the third framebuffer, which the frame now names.
    EXPECT_EQ(frame->textureId, dynamic_cast<GLTexture*>(engine_->finalFBO()->colorTexture.get())->id);
    const std::vector<uint8_t> pixels = test::readBack(*engine_->finalFBO());
    EXPECT_EQ(pixels[0], 202);
}

struct ResultCase {
    const char* name;
    std::vector<int> ids;
    // Ids that are not listed here or in `enabled` keep the script defaults.
    std::map<int, int> results;  // scripted Draw results
    std::map<int, bool> enabled;
    int expected;
    bool textureReplaced;
};

class RenderResultTest : public RenderEngineTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(RenderResultTest, ResultProduct) {
    const ResultCase& c = GetParam();
    for (const auto& [id, r] : c.results) gScripts[id].result = r;
    // Has to precede SetRenderEffects, because the effects copy this flag when they are
    // constructed.
    for (const auto& [id, on] : c.enabled) gScripts[id].enabled = on;
    auto input = test::makeTexture(std::vector<uint8_t>(8 * 8 * 4, 7), 8, 8);
    auto frame = textureFrame(input, 8, 8);
    engine_->SetRenderEffects(c.ids);
    EXPECT_EQ(engine_->Process(frame, NativeRenderEngine::kModeTexture), c.expected);
    // The frame gets a new texture id only if an effect other than a conversion has drawn;
    // otherwise it must still name the input.
    EXPECT_EQ(frame->textureId != input->id, c.textureReplaced);
}

// One success is enough for a result of 0, whatever else failed. Without a success the last
// negative result counts: -1 followed by -4 gives -4. A skip is not an error and does not hide
// one, so -3 followed by 1 stays -3, and a chain with only skips gives 0. Node 108 alone does
// succeed, but as a conversion it leaves the frame's texture in place.
INSTANTIATE_TEST_SUITE_P(
    Chains, RenderResultTest,
    ::testing::Values(ResultCase{"AllDisabled", {201, 202}, {}, {{201, false}, {202, false}}, 0, false},
                      ResultCase{"OnlySkipped", {201}, {{201, 1}}, {}, 0, false},
                      ResultCase{"SkipThenFailure", {201, 301}, {{201, -3}, {301, 1}}, {}, -3, false},
                      ResultCase{"OneSucceedsOneFails", {201, 301}, {{201, -1}}, {}, 0, true},
                      ResultCase{"AllFailLastErrorWins", {201, 301}, {{201, -1}, {301, -4}}, {}, -4, false},
                      ResultCase{"ConversionOnlyNeverReplaces", {108}, {}, {}, 0, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(RenderEngineTest, FaceAggregateAndPerEffectReports) {
    auto input = test::makeTexture(std::vector<uint8_t>(8 * 8 * 4, 7), 8, 8);
    auto frame = textureFrame(input, 8, 8);
    // 301 comes before 202 on purpose: the reports must follow the chain and not the size of the
    // ids.
    engine_->SetRenderEffects({301, 202});
    ASSERT_EQ(engine_->Process(frame, NativeRenderEngine::kModeTexture), 0);
    std::vector<int> ids;
    for (const auto& e : observer_.effects) ids.push_back(e.publicId);
    // 301 per effect (public 201), 202 per effect (public 102), then the face aggregate 106.
    EXPECT_EQ(ids, (std::vector<int>{201, 102, 106}));
}

TEST_F(RenderEngineTest, TexturePathKeepsPixelsThroughTransform) {
    const int w = 20, h = 10;
    std::vector<uint8_t> rgba(w * h * 4);
    // Bytes change by 7 at each step, modulo 256, so neighbouring pixels and rows differ and a
    // flipped or shifted picture would not compare equal.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    // Sets every alpha byte to opaque, leaving only the colour channels to carry the pattern.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    auto input = test::makeTexture(rgba, w, h);
    auto frame = textureFrame(input, w, h);
    gScripts[201].copies = true;
    engine_->SetRenderEffects({108, 201});
    ASSERT_EQ(engine_->Process(frame, NativeRenderEngine::kModeTexture), 0);
    // The comparison is exact, because no colour conversion is involved in this path.
    EXPECT_EQ(test::readBack(*engine_->finalFBO()), rgba);
}

TEST_F(RenderEngineTest, UnknownIdsLeaveNoNodeAndTheRoutingFollowsTheChain) {
    // An unsupported id must leave neither an empty node in the chain nor an entry in the routing
    // table.
    EXPECT_EQ(engine_->CreateEffect(1000), kVeUnsupported);
    EXPECT_EQ(engine_->CreateEffect(150), kVeUnsupported);
    EXPECT_TRUE(engine_->groupEffects().empty());
    EXPECT_TRUE(engine_->chain().empty());

    // The stand-ins keep their ids' registered groups.
    engine_->SetRenderEffects({201, 202, 301});
    EXPECT_EQ(engine_->groupEffects().at("debug_param"), (std::set<int>{201, 301}));
    EXPECT_EQ(engine_->groupEffects().at("color_enhance_option"), (std::set<int>{202}));
    EXPECT_EQ(engine_->groupEffects().count("engine_param"), 0u);

    // The new list replaces the old chain and its routing: the groups of 201, 202 and 301 are
    // gone, and the unsupported ids are dropped without affecting their neighbours.
    engine_->SetRenderEffects({103, 304, 305, 901});  // 304 and 305 have no class
    EXPECT_EQ(chainIds(), (std::vector<int>{103, 901}));
    EXPECT_TRUE(engine_->groupEffects().empty());
}

TEST_F(RenderEngineTest, ParameterGroupsReachTheirEffects) {
    engine_->SetRenderEffects({201, 202, 301});
    // Building the chain may already have called UpdateParams, so only the increase from here on
    // is compared.
    const int start201 = gScripts[201].updates, start202 = gScripts[202].updates, start301 = gScripts[301].updates;
    engine_->OnParameterChanged("debug_param");
    engine_->OnParameterChanged("color_enhance_option");
    // None of the three effects listens to this group, so the counts below must stay at one each.
    engine_->OnParameterChanged("algorithm_param");
    EXPECT_EQ(gScripts[201].updates - start201, 1);
    EXPECT_EQ(gScripts[301].updates - start301, 1);
    EXPECT_EQ(gScripts[202].updates - start202, 1);
}

TEST_F(RenderEngineTest, DebugParamSwitchesLogging) {
    EngineLogger* logger = EngineLogger::instance();
    // The logger is shared by the whole process, so the test sets its own starting state.
    logger->enabled = false;
    logger->forwardToObserver = false;
    engine_->SetParameter("debug_param", "logfile_enable", VEValue(true));
    // SetParameter only stores the value; the logger is switched when the change is announced for
    // the group.
    engine_->OnParameterChanged("debug_param");
    EXPECT_TRUE(logger->enabled);
    EXPECT_TRUE(logger->forwardToObserver);
    EXPECT_EQ(logger->observer.load(), &observer_);
    engine_->SetParameter("debug_param", "logfile_enable", VEValue(false));
    engine_->OnParameterChanged("debug_param");
    EXPECT_FALSE(logger->forwardToObserver);
    EXPECT_TRUE(logger->enabled) << "switching forwarding off leaves logging on";
}

TEST_F(RenderEngineTest, AverageFpsFromTheLastTwentyWindows) {
    int64_t now = 1;
    engine_->setSteadyClock([&now] { return now; });
    // An empty frame is enough, since the calls are counted even though they have nothing to draw.
    std::shared_ptr<I420VideoFrame> none;
    engine_->Process(none, 1);  // first call only starts the window
    // 24 steps of 40 ms make 0.96 s, just too short to close a window, so the average still gives
    // its initial 60.
    for (int i = 0; i < 24; ++i) {
        now += 40000000;  // 25 frames per second
        engine_->Process(none, 1);
    }
    EXPECT_EQ(engine_->GetAverageFps(), 60) << "no window closed yet";
    // 750 more steps cover 30 s, enough to fill all twenty windows with the real rate, so nothing
    // of the initial 60 remains in the average.
    for (int i = 0; i < 25 * 30; ++i) {
        now += 40000000;
        engine_->Process(none, 1);
    }
    EXPECT_EQ(engine_->GetAverageFps(), 25);
}

TEST_F(RenderEngineTest, NewFrameSizeFetchesNewFramebuffers) {
    auto small = test::makeTexture(std::vector<uint8_t>(8 * 8 * 4, 1), 8, 8);
    auto large = test::makeTexture(std::vector<uint8_t>(16 * 8 * 4, 1), 16, 8);
    engine_->SetRenderEffects({201});
    ASSERT_EQ(engine_->Process(textureFrame(small, 8, 8), NativeRenderEngine::kModeTexture), 0);
    // Kept across the size change so that the old framebuffer can still be compared and inspected
    // afterwards.
    const auto first = engine_->finalFBO();
    ASSERT_EQ(engine_->Process(textureFrame(small, 8, 8), NativeRenderEngine::kModeTexture), 0);
    // A second frame of the same size must reuse the framebuffer instead of fetching another.
    EXPECT_EQ(engine_->finalFBO(), first);
    ASSERT_EQ(engine_->Process(textureFrame(large, 16, 8), NativeRenderEngine::kModeTexture), 0);
    EXPECT_NE(engine_->finalFBO(), first);
    EXPECT_EQ(first->fbo, 0u) << "the old framebuffer was handed back";
    EXPECT_EQ(engine_->finalFBO()->width, 16);
}

TEST_F(RenderEngineTest, EmptyChainOrFrameIsRefused) {
    auto input = test::makeTexture(std::vector<uint8_t>(8 * 8 * 4, 1), 8, 8);
    // No effects have been set yet, so a valid frame is refused for the empty chain alone; the
    // second call has a chain but no frame.
    EXPECT_EQ(engine_->Process(textureFrame(input, 8, 8), NativeRenderEngine::kModeTexture), kVeBadArgument);
    engine_->SetRenderEffects({201});
    EXPECT_EQ(engine_->Process(nullptr, NativeRenderEngine::kModeTexture), kVeBadArgument);
}

}  // namespace
}  // namespace qel::video
