/*
 * Tests the effect base classes and the engine's settings store without a GL context, using stubs
 * in place of real effects and framebuffers. Effects form a doubly linked chain in which enabling
 * one node also switches the conversion nodes at the ends. For GL effects the base class's Draw
 * checks its inputs, calls the effect's drawEffect and logs the time of a successful draw.
 * Neighbours own each other, so a test that builds a chain has to release its nodes before
 * dropping them.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_base.h"
#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "log_capture.h"
#include "vistrel/ve_status.h"

namespace qel::video {
namespace {

// Init and Draw succeed without doing anything, which leaves the linking and enabling of the base
// class as the behaviour under test.
class StubEffect : public EffectBase {
public:
    StubEffect(int id, int kind, bool on) : EffectBase(id, kind, on) {}
    int Init() override { return 0; }
    int Draw(const std::shared_ptr<I420VideoFrame>&) override { return 0; }
};

// Links nodes as the render engine does.
std::vector<std::shared_ptr<EffectBase>> chainOf(std::initializer_list<std::pair<int, int>> idsAndKinds) {
    std::vector<std::shared_ptr<EffectBase>> chain;
    for (const auto& [id, kind] : idsAndKinds) chain.push_back(std::make_shared<StubEffect>(id, kind, false));
    // The first node keeps a null prev and the last a null next. Writing the bound as i + 1 < size
    // avoids size() - 1, which would wrap around for an empty chain.
    for (size_t i = 0; i < chain.size(); ++i) {
        if (i > 0) chain[i]->prev = chain[i - 1];
        if (i + 1 < chain.size()) chain[i]->next = chain[i + 1];
    }
    return chain;
}

// Release drops a node's links to its neighbours. Without it, each pair would keep itself alive
// after the vector is gone.
void unlink(std::vector<std::shared_ptr<EffectBase>>& chain) {
    for (auto& node : chain) node->Release();
}

TEST(EffectBase, ConversionEndsFollowTheGroup) {
    auto chain =
        chainOf({{103, kNodeInputConversion}, {201, kNodeEffect}, {202, kNodeEffect}, {901, kNodeOutputConversion}});
    EffectBase& in = *chain[0];
    EffectBase& beauty = *chain[1];
    EffectBase& colour = *chain[2];
    EffectBase& out = *chain[3];

    beauty.SetEnable(true);
    EXPECT_TRUE(in.enabled);
    EXPECT_TRUE(out.enabled);
    colour.SetEnable(true);
    // 201 goes off while 202 is still on, so the conversion nodes must stay enabled; they follow
    // the whole group and not the last call.
    beauty.SetEnable(false);
    EXPECT_TRUE(in.enabled) << "202 is still on";
    EXPECT_TRUE(out.enabled);
    colour.SetEnable(false);
    EXPECT_FALSE(in.enabled);
    EXPECT_FALSE(out.enabled);

    // Setting the value already held touches nothing.
    in.enabled = true;
    colour.SetEnable(false);
    EXPECT_TRUE(in.enabled);
    unlink(chain);
}

TEST(EffectBase, WithoutConversionNodesOnlyTheNodeChanges) {
    auto chain = chainOf({{201, kNodeEffect}, {202, kNodeEffect}});
    chain[0]->SetEnable(true);
    EXPECT_TRUE(chain[0]->enabled);
    EXPECT_FALSE(chain[1]->enabled);
    unlink(chain);
}

TEST(EffectBase, ReleaseDisablesAndUnlinks) {
    auto chain = chainOf({{103, kNodeInputConversion}, {201, kNodeEffect}, {901, kNodeOutputConversion}});
    chain[1]->SetEnable(true);
    // Watches the middle node without owning it, so it expires once the vector and both neighbours
    // have let go.
    std::weak_ptr<EffectBase> middle = chain[1];
    unlink(chain);
    EXPECT_FALSE(chain[1]->enabled);
    EXPECT_FALSE(chain[1]->prev);
    EXPECT_FALSE(chain[1]->next);
    chain.clear();
    EXPECT_TRUE(middle.expired()) << "the neighbour cycle must be broken";
}

// GL effects implement drawEffect and leave Draw to the base class, which does the common checks
// first.
class StubGLEffect : public GLEffectBase {
public:
    StubGLEffect() : GLEffectBase(202, kNodeEffect, false) {}
    int Init() override { return 0; }
    int drawEffect(const std::shared_ptr<I420VideoFrame>&) override { return 0; }
};

// Counts the draws that get past the base's checks; fails when told to.
class CountingGLEffect : public GLEffectBase {
public:
    CountingGLEffect(bool withoutFrame, const char* name) : GLEffectBase(202, kNodeEffect, true) {
        // drawsWithoutFrame lifts the base's demand for a frame, though not the one for a
        // framebuffer. A null timedName turns the timing log off.
        drawsWithoutFrame = withoutFrame;
        timedName = name;
    }
    int Init() override { return 0; }
    int drawEffect(const std::shared_ptr<I420VideoFrame>&) override {
        ++draws;
        return result;
    }
    int draws = 0;
    int result = kVeOk;
};

// A framebuffer record without GL objects: the base only asks whether there is one.
class NoGLFramebuffer : public FBOBase {
public:
    void InitFBO(int, int, int) override {}
    void InitWithTexture(TextureBase*) override {}
    void BindTexture(TextureBase*) override {}
    void UnInitFBO() override {}
    void bindFrameBuffer() override {}
    void unbindFrameBuffer() override {}
    // Reports failure, since there are no pixels to read; the draw tests do not depend on it.
    int ReadFrame(uint8_t*, size_t, int*, int*, int, int) override { return -1; }
};

TEST(GLEffectBase, DrawChecksBeforeTheEffectDrawsAndTimesWhatSucceeds) {
    struct Case {
        const char* name;
        bool framebuffer;
        bool frame;
        bool withoutFrame;
        int effectResult;
        int expected;
        bool timed;
    };
    // Each row varies what the base looks at. The failing effect returns kVeFailed, which keeps
    // its error apart from the kVeBadArgument of the base's own checks.
    const Case cases[] = {
        {"drawn", true, true, false, kVeOk, kVeOk, true},
        {"no_framebuffer", false, true, false, kVeOk, kVeBadArgument, false},
        {"no_frame", true, false, false, kVeOk, kVeBadArgument, false},
        {"no_frame_needed", true, false, true, kVeOk, kVeOk, true},
        {"no_framebuffer_though_no_frame_needed", false, false, true, kVeOk, kVeBadArgument, false},
        {"effect_fails", true, true, false, kVeFailed, kVeFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case starts the count at zero, so a line logged by an earlier
        // case cannot count here.
        test::LogCapture log(true);
        CountingGLEffect effect(c.withoutFrame, "CountingGLEffect");
        effect.result = c.effectResult;
        if (c.framebuffer) effect.SetOutputFBO(std::make_shared<NoGLFramebuffer>());
        std::shared_ptr<I420VideoFrame> frame;
        if (c.frame) makeSharedI420VideoFrame(frame, true);
        EXPECT_EQ(effect.Draw(frame), c.expected);
        // With kVeBadArgument the effect must not have been called at all; with any other result
        // in the table it was called exactly once, even when it failed.
        EXPECT_EQ(effect.draws, c.expected == kVeBadArgument ? 0 : 1) << "refused before the effect's own draw";
        EXPECT_EQ(log.count("CountingGLEffect, time = "), c.timed ? 1u : 0u);
    }
    test::LogCapture log(true);
    CountingGLEffect untimed(false, nullptr);
    untimed.SetOutputFBO(std::make_shared<NoGLFramebuffer>());
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    EXPECT_EQ(untimed.Draw(frame), kVeOk);
    EXPECT_EQ(log.count(", time = "), 0u) << "an effect without a name logs no time";
}

// Supplies a frame description of a chosen kind and nothing else, enough to see whether
// WrapTexture accepts that kind.
class DescSource : public IFrameDescSource {
public:
    explicit DescSource(uint32_t kind) { desc_.kind = kind; }
    VideoFrameDesc GetFrameDesc() const override { return desc_; }
    VideoFrameDesc desc_{};
};

TEST(GPUEffectBase, OutputsAndWrapping) {
    StubGLEffect effect;
    // With no framebuffer set, both getters return null instead of failing. WrapTexture likewise
    // answers null for a missing source and for a raw frame.
    EXPECT_FALSE(effect.GetOutputTexture());
    EXPECT_FALSE(effect.GetOutputFBO());
    EXPECT_FALSE(effect.WrapTexture(nullptr));
    EXPECT_FALSE(effect.WrapTexture(std::make_shared<DescSource>(kFrameKindRaw)));
}

TEST(EngineBase, SettingsAndClock) {
    IEngineBase engine;
    EXPECT_FALSE(engine.GetParameter("g", "k").isValid());
    EXPECT_EQ(engine.SetParameter("g", "k", VEValue(3)), 0);
    EXPECT_EQ(engine.GetParameter("g", "k").toInt(), 3);
    // No frame has been processed, so the average is 0 and not the result of a division by zero.
    EXPECT_EQ(engine.GetAverageFps(), 0);

    StubGLEffect effect;
    VEValue value;
    // An effect reads settings through its engine pointer. Without an engine the lookup returns
    // false; once the pointer is set, it finds the value stored above.
    EXPECT_FALSE(effect.getEffectParam(value, "g", "k")) << "no engine yet";
    effect.engine = &engine;
    EXPECT_TRUE(effect.getEffectParam(value, "g", "k"));
    EXPECT_EQ(value.toInt(), 3);

    const int64_t now = getCurrentTimeMs();
    // A clock in seconds would give about 1.6e9 and one counting from system start far less, so
    // this bound pins both the unit and the epoch.
    EXPECT_GT(now, 1600000000000LL);  // after 2020, in milliseconds
}

}  // namespace
}  // namespace qel::video
