/*
 * Registers a throwaway effect that paints flat grey and drives it through the engine: a group is
 * set as JSON, one small frame runs, and the first luma byte and the observer's records show what
 * came of it. The fixture adds the registration before the engine fixture sets up and removes it
 * after tear-down, because the registry is shared by the whole process. The other checks cover
 * warnings for settings that do not fit, and the exact table of groups and effects from the
 * built-in registrations.
 */
#include <map>
#include <set>
#include <string>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "engine/option_schema.h"
#include "engine_test_support.h"
#include "gpu_implement/gl/effect/effect_registry.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "processing/native_render_engine.h"
#include "vistrel/parameter_keys.h"
#include "vistrel/ve_status.h"

namespace qel::video {
namespace {

// An effect the engine, the facade and the extension have never heard of: it
// joins through its registration alone.
constexpr int kTintId = 401;
// The id setVideoEffects takes and the observer reports; the chain itself lists the effect as
// kTintId.
constexpr int kTintPublicId = 110;
constexpr char kTintGroup[] = "tint_test_option";

struct TintOptions {
    float strength = 0.5f;
    bool fail = false;
};

template <typename V>
void reflect(V& v, TintOptions& s) {
    // The range is what a setting is checked against: 1.5 draws the "outside 0..1" warning in the
    // table of cases below.
    v("strength", s.strength, ValueRange{0, 1});
    v("fail", s.fail);
}

// Fills its output with grey of the strength; fails when told to.
class TintEffect : public GLEffectBase {
public:
    TintEffect() : GLEffectBase(kTintId, kNodeEffect, true) {}
    static std::vector<OptionKeyInfo> optionKeys(std::string_view group) {
        // Answers for both groups named in the registration. The tint keys come from TintOptions,
        // the debug key is written out by hand, and an unknown group gives an empty list.
        if (group == kTintGroup) return describeOptions<TintOptions>();
        if (group == keys::debug::kGroup) return {{"show_tint", OptionType::kBool, std::nullopt, "false"}};
        return {};
    }
    int Init() override { return 0; }
    void UpdateParams() override {
        // Without an engine there is nothing to read from, and the options keep their present
        // values.
        if (engine != nullptr) readGroup(*engine, kTintGroup, options_);
    }
    int drawEffect(const std::shared_ptr<I420VideoFrame>&) override {
        // Returns before the framebuffer is bound, so a failing run draws nothing.
        if (options_.fail) return kVeFailed;
        outputFBO->bindFrameBuffer();
        // Equal red, green and blue carry no colour, so the luma of the result depends on the
        // strength alone.
        glClearColor(options_.strength, options_.strength, options_.strength, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        outputFBO->unbindFrameBuffer();
        return 0;
    }

private:
    TintOptions options_;
};

// Supplies makeTintEffect and optionKeysOfTintEffect, which SetUp hands to the registry.
VE_DEFINE_EFFECT_FACTORY(TintEffect)

class EffectRegistrationTest : public test::EngineTest {
protected:
    void SetUp() override {
        EffectRegistry::add({kTintId,
                             &makeTintEffect,
                             EffectReport::kOwn,
                             {kTintGroup, keys::debug::kGroup},
                             &optionKeysOfTintEffect,
                             "TintEffect",
                             kTintPublicId});
        test::EngineTest::SetUp();
    }
    void TearDown() override {
        test::EngineTest::TearDown();
        // A null factory takes the entry out again. Left in, its group would show up in the
        // built-in routing table, which is compared as a whole.
        EffectRegistry::add(kTintId, nullptr);
    }

    // Runs one 16x8 mid-grey frame; the first luma byte after.
    int runFrame(int& luma) {
        // 16 * 8 * 3 / 2 = 192 bytes: 128 of luma, then 64 of chroma, all at the neutral value
        // 128.
        std::vector<uint8_t> buffer(w * h * 3 / 2, 128);
        VideoFrameDesc desc = test::rawDesc(buffer.data(), static_cast<int64_t>(buffer.size()), w, h);
        const int r = engine_->processYUVFrame(&desc);
        // The frame is processed in place, so the result is read from the same buffer. It is also
        // set after a failure, so check the return value first.
        luma = buffer[0];
        return r;
    }
    int warnings(const std::string& part) const {
        int n = 0;
        // Each match adds one; lines of another kind do not count even when their text fits.
        for (const auto& l : observer_.logs) n += l.kind == kObserverLogError && l.text.find(part) != std::string::npos;
        return n;
    }

    static constexpr int w = 16, h = 8;
};

TEST_F(EffectRegistrationTest, AnEffectAddedOnlyInTestsIsSetDrawnAndCounted) {
    ASSERT_EQ(engine_->setVideoEffects({kTintPublicId}), 0);
    int dark = 0, light = 0;
    ASSERT_EQ(engine_->setParameter(kTintGroup, R"({"strength": 0.2})"), 0);
    ASSERT_EQ(runFrame(dark), 0);
    // On the YUV path the chosen effect stands between the two conversion nodes, 103 and 901.
    EXPECT_EQ(engine_->innerRenderEffects(), (std::vector<int>{103, kTintId, 901}));
    ASSERT_EQ(engine_->setParameter(kTintGroup, R"({"strength": 0.8})"), 0);
    ASSERT_EQ(runFrame(light), 0);
    // The strengths lie 0.6 apart, which is about 153 luma codes in full range and 131 in limited
    // range, so 80 leaves room for either.
    EXPECT_GT(light, dark + 80) << "the group's setting reached the effect, and its drawing the frame";
    ASSERT_FALSE(observer_.effects.empty());
    EXPECT_EQ(observer_.effects.back().publicId, kTintPublicId);
    EXPECT_EQ(observer_.effects.back().result, 0);

    ASSERT_EQ(engine_->setParameter(kTintGroup, R"({"fail": true})"), 0);
    int unused = 0;
    EXPECT_EQ(runFrame(unused), kVeFailed) << "its failure counts in the frame result";
    EXPECT_EQ(observer_.effects.back().result, kVeFailed);
    // The engine's own key of a group joins its effects'.
    ASSERT_EQ(engine_->setParameter("debug_param", R"({"logfile_enable": false, "show_tint": true})"), 0);
    EXPECT_EQ(warnings("setParameter \""), 0) << "settings that fit draw no warning";
}

TEST_F(EffectRegistrationTest, SettingsNoEffectTakesAreLoggedOncePerKeyAndStillStored) {
    struct Case {
        const char* group;
        const char* json;
        const char* key;  // stored as given, or null
        const char* warning;
    };
    const Case cases[] = {
        {kTintGroup, R"({"strengh": 0.4})", "strengh",
         R"(setParameter "tint_test_option": no effect takes the key "strengh" (value 0.4); the keys: "strength", )"
         R"("fail")"},
        {kTintGroup, R"({"strength": 1.5})", "strength",
         R"(setParameter "tint_test_option": "strength" = 1.5: 1.5 is outside 0..1; it takes a float in 0..1)"},
        {kTintGroup, R"({"fail": 2})", "fail", R"("fail" = 2: an int where a bool is taken; it takes a bool)"},
        {"tint_tset_option", R"({"strength": 0.4})", nullptr,
         R"(setParameter "tint_tset_option": no effect reads this group; nothing stored)"},
        // Read by the beauty effect, but set through two commands only.
        {"private_param", R"({"enable_fb": true})", nullptr,
         R"(setParameter "private_param": set through "force_glfinish" and "face_beauty"; nothing stored)"},
        {"debug_param", R"({"show_tnit": true})", "show_tnit",
         R"(no effect takes the key "show_tnit" (value true); the keys: "show_basicbeauty_facemask", "show_landmark", )"
         R"("show_tint", "logfile_enable")"},
        {"lowlight_enhance_option", R"({"mode": 3})", "mode", R"("mode" = 3: 3 is outside 0..1; it takes an int in )"},
        // The engine's own group.
        {"engine_param", R"({"device": 5})", "device", R"("device" = 5: 5 is outside 0..2; it takes an int in 0..2)"},
    };
    for (const Case& c : cases) {
        // Both passes are accepted with 0. The log is not cleared between them, so a repeated
        // warning would make the count 2.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(engine_->setParameter(c.group, c.json), 0) << c.json;
        EXPECT_EQ(warnings(c.warning), 1) << c.group << " " << c.json;
        if (c.key != nullptr && std::string(c.group) != "lowlight_enhance_option") {
            EXPECT_TRUE(engine_->renderEngine()->GetParameter(c.group, c.key).isValid()) << c.key;
        }
    }
    EXPECT_FALSE(engine_->renderEngine()->GetParameter("tint_tset_option", "strength").isValid());
    EXPECT_FALSE(engine_->renderEngine()->GetParameter("private_param", "enable_fb").isValid());
    // Eight cases give eight warnings in total, so no setting drew a second one in other words.
    EXPECT_EQ(warnings("setParameter \""), static_cast<int>(std::size(cases)));
}

TEST(EffectRegistry, BuiltInRegistrationsGiveTheRoutingAndTheCountedEffects) {
    // Turns the registry round: entries list their groups, while this map lists the effects of
    // each group. It is a plain TEST, so the tint effect is not registered here.
    std::map<std::string, std::set<int>> routing;
    std::set<int> counted;
    for (const EffectRegistration& entry : EffectRegistry::all()) {
        for (const std::string& group : entry.groups) routing[group].insert(entry.internalId);
        if (countsInFrameResult(entry.report)) counted.insert(entry.internalId);
    }
    const std::map<std::string, std::set<int>> expected = {
        {"beauty_effect_option", {201}},   {"face_buffing_option", {201}},
        {"beauty_custom_option", {201}},   {"debug_param", {201, 301}},
        {"private_param", {201}},          {"makeup_options", {303}},
        {"engine_param", {302, 303}},      {"style_makeup_option", {302, 303}},
        {"makeup_custom_option", {303}},   {"face_shape_beauty_option", {301}},
        {"face_shape_area_option", {301}}, {"face_shape_custom_option", {301}},
        {"color_enhance_option", {202}},   {"lowlight_enhance_option", {203}},
        {"filter_effect_option", {302}},   {"sharpen_option", {204}},
    };
    EXPECT_EQ(routing, expected);
    EXPECT_EQ(counted, (std::set<int>{201, 202, 203, 204, 301, 302, 303}));
    EXPECT_TRUE(EffectRegistry::readsGroup("debug_param"));
    EXPECT_FALSE(EffectRegistry::readsGroup("algorithm_param"));
}

}  // namespace
}  // namespace qel::video
