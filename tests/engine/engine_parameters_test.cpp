/*
 * Sends JSON groups, commands and text values to an initialised engine, then checks the returned
 * status, the value the render engine holds and the log lines the observer recorded. Writes go
 * through the facade, while most reads bypass it through stored(), so a test sees the value as
 * stored rather than as reported. Log checks compare the complete text and its kind, so rewording
 * an engine message breaks them. Each test starts with a new engine, and the order of calls inside
 * a test matters where a later call must keep or overwrite earlier values.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "small_stack.h"
#include "vistrel/ve_status.h"
#include "processing/native_render_engine.h"
#include "processing/native_sdr_hdr_engine.h"

namespace qel::video {
namespace {

class EngineParametersTest : public test::EngineTest {
protected:
    // The tests rely on an absent key coming back as a value whose isValid() is false, not as an
    // error.
    VEValue stored(const char* group, const char* key) { return engine_->renderEngine()->GetParameter(group, key); }
};

struct StoreCase {
    const char* name;
    const char* group;
    const char* json;
    const char* key;
    // Codes as the rows below use them: 0 bool, 1 int, 2 float, 3 double, 4 string.
    int type;
    std::string text;  // toText in the stored type
};

class GenericGroupTest : public EngineParametersTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(GenericGroupTest, StoresTypedValue) {
    const StoreCase& c = GetParam();
    ASSERT_EQ(engine_->setParameter(c.group, c.json), 0);
    const VEValue value = stored(c.group, c.key);
    EXPECT_EQ(value.type(), c.type);
    std::string text;
    value.toText(text, c.type);
    EXPECT_EQ(text, c.text);
}

// The number rows pin the narrowing order. 3000000000 is above the int limit of 2147483647 and
// becomes a float; it equals 5859375 * 512, which a float holds exactly, so its text has no
// rounding error. 1e300 is beyond a float's range and becomes a double. Array elements are stored
// under the key plus their index, and members of a nested object under their own key, without the
// outer name.
INSTANTIATE_TEST_SUITE_P(
    Values, GenericGroupTest,
    ::testing::Values(StoreCase{"Bool", "beauty_effect_option", R"({"enable": true})", "enable", 0, "true"},
                      StoreCase{"Int", "beauty_effect_option", R"({"level": 3})", "level", 1, "3"},
                      StoreCase{"Float", "beauty_effect_option", R"({"smoothness": 0.5})", "smoothness", 2, "0.500000"},
                      StoreCase{"IntBeyond32BitsIsFloat", "sharpen_option", R"({"big": 3000000000})", "big", 2,
                                "3000000000.000000"},
                      StoreCase{"BeyondFloatIsDouble", "color_enhance_option", R"({"huge": 1e300})", "huge", 3,
                                std::string(std::to_string(1e300))},
                      StoreCase{"String", "filter_effect_option", R"({"name": "warm.cube"})", "name", 4, "warm.cube"},
                      StoreCase{"ArrayByIndex0", "makeup_options", R"({"colors": [1, 2]})", "colors0", 1, "1"},
                      StoreCase{"ArrayByIndex1", "makeup_options", R"({"colors": [1, 2]})", "colors1", 1, "2"},
                      StoreCase{"ObjectOneLevel", "engine_param", R"({"outer": {"inner": 1}})", "inner", 1, "1"},
                      StoreCase{"EncodeParam", "encode_param", R"({"bitrate": 800})", "bitrate", 1, "800"}),
    [](const auto& row) { return std::string(row.param.name); });

// One bad member does not fail the call or stop the ones after it: k is still stored and the
// result is 0. The type numbers in these messages describe the JSON value, 0 for null and 4 for an
// array, and are not the store's codes, where 4 is a string.
TEST_F(EngineParametersTest, UnsupportedMembersAreReportedAndSkipped) {
    EXPECT_EQ(engine_->setParameter("engine_param", R"({"outer": {"inner": 1}, "n": null, "a": [[1]], "k": 2})"), 0);
    EXPECT_FALSE(stored("engine_param", "outer").isValid());
    EXPECT_EQ(stored("engine_param", "k").toInt(), 2);
    EXPECT_EQ(observer_.countLogs(1, "setParameter failed, unkown value type found, name: n, type: 0"), 1);
    EXPECT_EQ(observer_.countLogs(1, "setParameter failed, unkown value type found, name: a0, type: 4"), 1);
    // The raw argument is logged as well, with kind 2 and its spacing untouched.
    EXPECT_EQ(
        observer_.countLogs(2, R"(key :engine_param param: {"outer": {"inner": 1}, "n": null, "a": [[1]], "k": 2})"),
        1);
}

TEST_F(EngineParametersTest, BadJsonAndUnknownGroups) {
    EXPECT_EQ(engine_->setParameter("beauty_effect_option", "{oops"), kVeBadJson);
    EXPECT_EQ(observer_.countLogs(1, "setParameter failed, invalid json string"), 1);
    // An unknown group is not an error for the caller, but nothing may be stored under it.
    EXPECT_EQ(engine_->setParameter("no_such_group", R"({"x": 1})"), 0);
    EXPECT_FALSE(stored("no_such_group", "x").isValid());
    EXPECT_EQ(engine_->setParameter("beauty_effect_option", "true"), 0) << "a non-object root is valid JSON";
    EXPECT_EQ(engine_->setParameter(nullptr, "{}"), kVeBadArgument);
    EXPECT_EQ(engine_->setParameter("beauty_effect_option", nullptr), kVeBadArgument);
}

TEST_F(EngineParametersTest, DeeplyNestedJsonIsBadJson) {
    // The brackets balance, so only the depth of 100000 can be the reason for refusal. A parser
    // that recursed once per bracket would need that many stack frames.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Results are carried out of the lambda and checked after it has returned.
    int parameter = 0, command = 0;
    test::runOnSmallStack([&] {
        parameter = engine_->setParameter("beauty_effect_option", deep.c_str());
        command = engine_->extraCommand("render_command", deep.c_str());
    });
    EXPECT_EQ(parameter, kVeBadJson);
    EXPECT_EQ(command, kVeBadJson);
    EXPECT_EQ(observer_.countLogs(1, "setParameter failed, invalid json string"), 1);
    EXPECT_EQ(observer_.countLogs(1, "extraCommand failed, invalid json string"), 1);
}

// The area number itself becomes the key: area 3 with strength 40 is stored under "3" as the pair
// (3, 40).
TEST_F(EngineParametersTest, FaceShapeAreaPairs) {
    ASSERT_EQ(engine_->setParameter("face_shape_area_option", R"({"area": 3, "strength": 40})"), 0);
    int key = 0, value = 0;
    ASSERT_TRUE(stored("face_shape_area_option", "3").toPair(key, value));
    EXPECT_EQ(key, 3);
    EXPECT_EQ(value, 40);
    // The eye variant is stored in the same group as the plain one, and a missing strength counts
    // as 0. Since value still holds 40 from the read before, the 0 shows that toPair wrote it.
    ASSERT_EQ(engine_->setParameter("face_shape_area_option_eye", R"({"area": 201})"), 0);
    ASSERT_TRUE(stored("face_shape_area_option", "201").toPair(key, value));
    EXPECT_EQ(value, 0);
    // Without an area the call succeeds but stores nothing, not even under a placeholder key of
    // -1.
    ASSERT_EQ(engine_->setParameter("face_shape_area_option", R"({"strength": 40})"), 0);
    EXPECT_FALSE(stored("face_shape_area_option", "-1").isValid());
}

TEST_F(EngineParametersTest, LowlightOptions) {
    // The number 1 is accepted as true for enable here, unlike the landmark flags and enable_fb in
    // the tests below.
    ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"enable": 1, "mode": 0, "level": 1})"), 0);
    EXPECT_TRUE(stored("lowlight_enhance_option", "enable").toBool());
    EXPECT_EQ(stored("lowlight_enhance_option", "mode").toInt(), 0);
    EXPECT_EQ(stored("lowlight_enhance_option", "level").toInt(), 1);
    EXPECT_FALSE(stored("lowlight_enhance_option", "adaptive").toBool());
    // Mode 2 and level 5 are not taken: the call returns 0 and the values 0 and 1 from the first
    // call stay.
    ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"mode": 2, "level": 5})"), 0);
    EXPECT_EQ(stored("lowlight_enhance_option", "mode").toInt(), 0);
    EXPECT_EQ(stored("lowlight_enhance_option", "level").toInt(), 1);
    ASSERT_EQ(engine_->setParameter("lowlight_enhance_option", R"({"enable": 0})"), 0);
    EXPECT_FALSE(stored("lowlight_enhance_option", "enable").toBool());
}

// Landmarks are sent as face_landmark but stored in algorithm_param. Each update replaces the
// whole set, so data of a face that has left the picture cannot linger.
TEST_F(EngineParametersTest, LandmarksRewriteEveryKey) {
    ASSERT_EQ(engine_->setParameter("face_landmark",
                                    R"({"face0": "1 2", "face1": "3 4", "box0": "0 0 9 9", "rotation": 90,
                                        "face_covered1": true, "lip_covered0": 1})"),
              0);
    EXPECT_EQ(stored("algorithm_param", "face1").toString(), "3 4");
    EXPECT_EQ(stored("algorithm_param", "rotation").toInt(), 90);
    EXPECT_TRUE(stored("algorithm_param", "face_covered1").toBool());
    EXPECT_FALSE(stored("algorithm_param", "lip_covered0").toBool()) << "only JSON true counts";
    ASSERT_EQ(engine_->setParameter("face_landmark", R"({"face0": "5 6", "rotation": "x"})"), 0);
    EXPECT_EQ(stored("algorithm_param", "face0").toString(), "5 6");
    // The cleared entry is still a string, type 4, with empty text; it is not removed from the
    // store.
    EXPECT_EQ(stored("algorithm_param", "face1").type(), 4);
    EXPECT_EQ(stored("algorithm_param", "face1").toString(), "") << "an update without face1 clears it";
    // A rotation that is not a number replaces the earlier 90 with 0.
    EXPECT_EQ(stored("algorithm_param", "rotation").toInt(), 0);
    EXPECT_FALSE(stored("algorithm_param", "face_covered1").toBool());
}

TEST_F(EngineParametersTest, PrivateSwitchesAndHdrResources) {
    // This group takes bare text instead of a JSON object, and the switch must reach both the
    // render engine and the SDR/HDR engine.
    ASSERT_EQ(engine_->setParameter("force_glfinish", "true"), 0);
    EXPECT_TRUE(stored("private_param", "force_glfinish").toBool());
    EXPECT_TRUE(engine_->sdrHdrEngine()->GetParameter("private_param", "force_glfinish").toBool());
    // The text has to match exactly: a leading space makes it false, although a JSON parser would
    // accept it.
    ASSERT_EQ(engine_->setParameter("force_glfinish", " true"), 0);
    EXPECT_FALSE(stored("private_param", "force_glfinish").toBool());

    ASSERT_EQ(engine_->setParameter("face_beauty", R"({"enable_fb": true})"), 0);
    EXPECT_TRUE(stored("private_param", "enable_fb").toBool());
    ASSERT_EQ(engine_->setParameter("face_beauty", R"({"enable_fb": 0})"), 0);
    EXPECT_TRUE(stored("private_param", "enable_fb").toBool()) << "only a JSON bool is taken";

    ASSERT_EQ(engine_->setParameter("sdr_hdr_option", R"({"resPath": "/res/hdr"})"), 0);
    EXPECT_EQ(engine_->sdrHdrEngine()->resPath(), "/res/hdr");
    // Setting the resource path alone must not change the HDR mode.
    EXPECT_EQ(engine_->hdrMode(), 0);
}

TEST_F(EngineParametersTest, ExtraCommands) {
    EXPECT_EQ(engine_->extraCommand("render_command", R"({"reset_first_init":1})"), 0);
    // Commands are logged with kind 3, where setParameter uses kind 2.
    EXPECT_EQ(observer_.countLogs(3, R"(key :render_command command: {"reset_first_init":1})"), 1);
    EXPECT_EQ(engine_->extraCommand("render_command", "{"), kVeBadJson);
    EXPECT_EQ(observer_.countLogs(1, "extraCommand failed, invalid json string"), 1);
    EXPECT_EQ(engine_->extraCommand(nullptr, "{}"), kVeBadArgument);
}

TEST_F(EngineParametersTest, EffectParametersAsText) {
    std::string text = "unchanged";
    // A failed read must leave the caller's string as it was, which the preset text makes visible.
    EXPECT_EQ(engine_->getEffectParameter("beauty_effect_option", "never", 1, &text), kVeFailed);
    EXPECT_EQ(text, "unchanged");
    ASSERT_EQ(engine_->setEffectParameter("beauty_effect_option", "smoothness", "0.5", 2), 0);
    ASSERT_EQ(engine_->getEffectParameter("beauty_effect_option", "smoothness", 2, &text), 0);
    EXPECT_EQ(text, "0.500000");
    // Text still holds the result of the previous read, so this shows that type 9 returns 0
    // without writing.
    EXPECT_EQ(engine_->getEffectParameter("beauty_effect_option", "smoothness", 9, &text), 0);
    EXPECT_EQ(text, "0.500000") << "an unknown type leaves the text";
    EXPECT_EQ(engine_->setEffectParameter("beauty_effect_option", "level", "abc", 1), kVeBadArgument);
    // 99999999999 has only digits but exceeds a 32-bit int, so it is refused instead of being cut
    // down.
    EXPECT_EQ(engine_->setEffectParameter("beauty_effect_option", "level", "99999999999", 1), kVeBadArgument);
    EXPECT_FALSE(stored("beauty_effect_option", "level").isValid());
    // Leading blanks are accepted before a number, and the two refused calls have stored nothing.
    ASSERT_EQ(engine_->setEffectParameter("beauty_effect_option", "level", "  -4", 1), 0) << "engine still usable";
    EXPECT_EQ(stored("beauty_effect_option", "level").toInt(), -4);
    // Empty text is accepted and replaces the -4, after which reading the key as an int fails.
    ASSERT_EQ(engine_->setEffectParameter("beauty_effect_option", "level", "", 1), 0);
    EXPECT_EQ(engine_->getEffectParameter("beauty_effect_option", "level", 1, &text), kVeFailed)
        << "empty value stored";
}

}  // namespace
}  // namespace qel::video
