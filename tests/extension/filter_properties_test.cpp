/*
 * Exercises the filter's properties: text values are set, remembered or forwarded, answered from
 * defaults or by the engine, and replayed to an engine created later. A test sets properties
 * through the fixture, brings the engine up where it needs one, and compares the fake engine's
 * journal or the control's log with what it expects. Order matters, because the effect of a call
 * depends on whether it comes before start, before the first frame, after the init task is posted
 * or while an engine runs. The last tests stop the filter while an init task is still queued.
 */
#include <filesystem>

#include "filter_test_support.h"

namespace qel::ext::test {
namespace {

TEST_F(FilterTest, SetPropertyRefusesMissingArgumentsAndImpossibleSizes) {
    EXPECT_EQ(filter->setProperty(nullptr, "{}", 3), kHostRefused);
    EXPECT_EQ(filter->setProperty("k", nullptr, 3), kHostRefused);
    EXPECT_EQ(filter->setProperty("k", "{}", 0), kHostRefused);
    EXPECT_EQ(filter->setProperty("k", "{}", static_cast<size_t>(-1)), kHostRefused);  // a negative int32 widened
    // The engine is started after the refusals because a value remembered by mistake would be
    // replayed to it and show up in the journal.
    startEngine();
    EXPECT_TRUE(engineParameters("k").empty());
}

TEST_F(FilterTest, SetPropertyReadsNoFurtherThanTheHostsSize) {
    startEngine();
    // Exactly the text, without a terminating zero: the value ends at size.
    const char raw[] = {'t', 'r', 'u', 'e', 'X', 'Y'};
    // The fixture's set() counts the terminating zero in the size, this call does not; both forms
    // must give the same value.
    EXPECT_EQ(filter->setProperty("enable_face_beauty", raw, 4), kHostOk);
    EXPECT_EQ(engineParameters("enable_face_beauty"), std::vector<std::string>{"setParameter enable_face_beauty true"});
}

TEST_F(FilterTest, FaceShapeAreasAreCachedUnderTheirOwnKeysAndHaveDefaults) {
    const char* area302 = R"({"area":302,"strength":80})";
    set("face_shape_area_option", area302);
    // Text after the key is read as a number: " +400x" gives area 400 with default strength 20.
    // Nothing after the key counts as area 0, while text without digits, a negative number or one
    // beyond 32 bits gives no value. The 302 entry comes from the set above, which took the area
    // out of the JSON and added it to the key.
    struct Case {
        const char* name;
        std::string key;
        int32_t result;
        std::string text;
    } cases[] = {
        {"cached under the longer key", "face_shape_area_option302", kHostOk, area302},
        {"default strength", "face_shape_area_option304", kHostOk, R"({"area":304,"strength":50})"},
        {"area the table does not hold", "face_shape_area_option999", kHostOk, R"({"area":999,"strength":0})"},
        {"no area", "face_shape_area_option", kHostOk, R"({"area":0,"strength":0})"},
        {"blanks, sign and trailing text", "face_shape_area_option +400x", kHostOk, R"({"area":400,"strength":20})"},
        {"negative area", "face_shape_area_option-5", kHostNoValue, ""},
        {"no digits", "face_shape_area_optionabc", kHostNoValue, ""},
        {"beyond 32 bits", "face_shape_area_option99999999999", kHostNoValue, ""},
        {"shape default", "face_shape_beauty_option", kHostOk, R"({"style":0,"intensity":50})"},
        {"plain keys are not answered from the cache", "face_shape_area_option", kHostOk, R"({"area":0,"strength":0})"},
    };
    for (const Case& c : cases) {
        const auto [r, text] = get(c.key);
        EXPECT_EQ(r, c.result) << c.name;
        if (c.result == kHostOk) {
            EXPECT_EQ(text, c.text) << c.name;
        } else {
            // get() fills its buffer with '#' and returns all of it when there is no value, so 512
            // marks prove that nothing was written.
            EXPECT_EQ(text, std::string(512, '#')) << c.name << ": buffer untouched";
        }
    }
    // A value that is not JSON keeps the plain key.
    set("face_shape_area_option", "not json");
    EXPECT_EQ(get("face_shape_area_option").second, "not json");
}

TEST_F(FilterTest, QueriesJoinedByTwoDelimitersAskTheEngine) {
    set("enable_face_beauty", "true");
    EXPECT_EQ(get("beauty_effect_option##enable##0").first, kHostNoValue);  // no VideoProcess yet
    startEngine();
    // The fake engine answers by effect and parameter name; a pair that is not scripted, such as
    // "missing" below, yields no value.
    fakeWorld().script.effectParameters[{"beauty_effect_option", "enable"}] = "false";
    fakeWorld().script.effectParameters[{"beauty_effect_option", "smoothness"}] = "0.12345678901234567";
    EXPECT_EQ(get("beauty_effect_option##enable##0"), (std::pair<int32_t, std::string>{kHostOk, "false"}));
    // The query needs exactly three pieces, and the last has to be a number: two pieces, four
    // pieces and a final "x" all give no value.
    EXPECT_EQ(get("beauty_effect_option##enable").first, kHostNoValue);
    EXPECT_EQ(get("beauty_effect_option##enable##0##1").first, kHostNoValue);
    EXPECT_EQ(get("beauty_effect_option##missing##0").first, kHostNoValue);
    EXPECT_EQ(get("beauty_effect_option##enable##x").first, kHostNoValue);
    // A plain key gets no answer here even though it was set at the top of the test.
    EXPECT_EQ(get("enable_face_beauty").first, kHostNoValue);
    // An answer that does not fit is cut and reported as cut.
    EXPECT_EQ(get("beauty_effect_option##smoothness##2", 4), (std::pair<int32_t, std::string>{kHostTruncated, "0.1"}));
    // "false" and its terminating zero need six bytes, so this buffer is the smallest that is not
    // reported as cut.
    EXPECT_EQ(get("beauty_effect_option##enable##0", 6).first, kHostOk);
    EXPECT_EQ(filter->getProperty("k", nullptr, 4), kHostRefused);
    char one[1];
    EXPECT_EQ(filter->getProperty(nullptr, one, 1), kHostRefused);
    EXPECT_EQ(filter->getProperty("k", one, 0), kHostRefused);
}

TEST_F(FilterTest, SplitByDelimiterKeepsEmptyPieces) {
    using V = std::vector<std::string>;
    EXPECT_EQ(VideoProcessFilter::splitByDelimiter("a##b##c", "##"), (V{"a", "b", "c"}));
    EXPECT_EQ(VideoProcessFilter::splitByDelimiter("a##", "##"), (V{"a", ""}));
    EXPECT_EQ(VideoProcessFilter::splitByDelimiter("", "##"), (V{""}));
    // The scan goes from left to right and does not overlap: the first two characters match, which
    // leaves an empty piece and a single "#".
    EXPECT_EQ(VideoProcessFilter::splitByDelimiter("###", "##"), (V{"", "#"}));
}

TEST_F(FilterTest, DeviceScoresBecomeADeviceBand) {
    // A score of 90 gives band 0, 85 gives 1 and 1 gives 2, while a zero or absent score sends no
    // band. The exact borders between these scores are not pinned down here.
    struct Case {
        const char* value;
        const char* band;  // null: none sent
    } cases[] = {
        {R"({"score":90})", "{ \"device\" : 0\n }"},
        {R"({"score":85})", "{ \"device\" : 1\n }"},
        {R"({"score":1})", "{ \"device\" : 2\n }"},
        {R"({"score":0})", nullptr},
        {R"({"other":95})", nullptr},
    };
    startEngine();
    for (const auto& c : cases) {
        fakeWorld().journal.clear();
        set("device_info", c.value);
        // The whole journal is compared, so the raw value has to arrive first, the band second,
        // and nothing else with them.
        std::vector<std::string> expected{std::string("setParameter device_info ") + c.value};
        if (c.band) expected.push_back(std::string("setParameter engine_param ") + c.band);
        EXPECT_EQ(fakeWorld().journal, expected) << c.value;
    }
}

TEST_F(FilterTest, SwitchesFollowTheEnableRule) {
    // The steps build on each other: one filter goes through all rows, and each row lists the
    // switches after its call. A number counts as on when its integer part is 1, so 1.5 is on and
    // 2 is off; true is on, the string "1" is off. With beauty on, enable_face_beauty has to be
    // exactly "true" to ask for landmarks, and face shape or makeup asks for them as well.
    struct Step {
        const char* key;
        const char* value;
        bool beauty, shape, makeup, landmarks;
    } steps[] = {
        {"beauty_effect_option", R"({"enable":1})", true, false, false, false},
        {"enable_face_beauty", "true", true, false, false, true},
        {"enable_face_beauty", "TRUE", true, false, false, false},
        {"face_shape_beauty_option", R"({"enable":true})", true, true, false, true},
        {"face_shape_beauty_option", R"({"enable":1.5})", true, true, false, true},
        {"face_shape_beauty_option", R"({"enable":2})", true, false, false, false},
        {"makeup_options", R"({"enable_mu":true})", true, false, true, true},
        {"makeup_options", R"({"enable":1})", true, false, true, true},
        {"makeup_options", R"({"enable_mu":2})", true, false, false, false},
        {"beauty_effect_option", R"({"enable":"1"})", false, false, false, false},
    };
    for (const Step& s : steps) {
        set(s.key, s.value);
        const std::string what = std::string(s.key) + " " + s.value;
        EXPECT_EQ(filter->beautyEnabled(), s.beauty) << what;
        EXPECT_EQ(filter->faceShapeEnabled(), s.shape) << what;
        EXPECT_EQ(filter->makeupEnabled(), s.makeup) << what;
        EXPECT_EQ(filter->landmarkNeeded(), s.landmarks) << what;
    }
    EXPECT_EQ(filter->getProperty("sdr_hdr_option", nullptr, 1), kHostRefused);
}

TEST_F(FilterTest, CachedPropertiesReachANewEngineOnceInKeyOrder) {
    set("sharpen_option", R"({"sharpenLevel":1})");
    set("beauty_effect_option", R"({"enable":0})");
    set("beauty_effect_option", R"({"enable":1})");
    set("setEffectNode", R"({"material_path":"x"})");  // queued, not cached
    fakeWorld().script.effectParameters[{"beauty_effect_option", "enable"}] = "true";
    startEngine();
    const auto parameters = fakeWorld().starting("setParameter ");
    // Other parameters may follow the replay, so just the first two are compared. The beauty
    // option was set twice after the sharpen option, yet it comes first and once, with its last
    // value.
    ASSERT_GE(parameters.size(), 2u);
    const std::vector<std::string> replay(parameters.begin(), parameters.begin() + 2);
    EXPECT_EQ(replay, (std::vector<std::string>{"setParameter beauty_effect_option {\"enable\":1}",
                                                "setParameter sharpen_option {\"sharpenLevel\":1}"}));
    EXPECT_TRUE(filter->engineStarted());
    EXPECT_TRUE(filter->beautyEnabled());  // read back from the engine
    EXPECT_FALSE(filter->faceShapeEnabled());

    // After stop and start the same settings reach the next engine.
    filter->stop();
    // No pending tasks are run after stop, so the release must already have happened by the time
    // stop returns.
    EXPECT_EQ(fakeWorld().count("release"), 1u);
    EXPECT_FALSE(filter->engineStarted());
    fakeWorld().journal.clear();
    startEngine();
    EXPECT_EQ(fakeWorld().count("setParameter beauty_effect_option {\"enable\":1}"), 1u);
    EXPECT_EQ(fakeWorld().created, 2);
}

TEST_F(FilterTest, EffectNodeCommandsWaitForTheEngineOnlyUntilItsCreationIsPosted) {
    // The material root refuses everything here, so the engine sees no node call;
    // what is counted is how often the command reaches the VideoProcess.
    set("setEffectNode", R"({"material_path":"before-start"})");
    filter->start();
    set("setEffectNode", R"({"material_path":"before-frame"})");
    adapt(frame());
    set("removeEffectNode", R"({"material_path":"after-post"})");
    control->runPendingTasks();
    // Each command carries a path of its own, so the end of a refusal line tells which command
    // reached the VideoProcess; the comparison adds 1 or 0.
    size_t refused[3] = {};
    for (const auto& line : control->logLines()) {
        refused[0] += line.text.ends_with(": before-start");
        refused[1] += line.text.ends_with(": before-frame");
        refused[2] += line.text.ends_with(": after-post");
    }
    // before start: replayed once; before the first frame: passed on (no engine) and
    // replayed; after the post: passed on only, and the VideoProcess had no engine yet.
    EXPECT_EQ(refused[0], 1u);
    EXPECT_EQ(refused[1], 1u);
    EXPECT_EQ(refused[2], 0u);
    EXPECT_TRUE(engineParameters("setEffectNode").empty());
}

TEST_F(FilterTest, TheMaterialRootIsTheFiltersOwnAndReachesEveryWrapper) {
    namespace fs = std::filesystem;
    // weakly_canonical accepts a path that does not exist yet. The canonical form is needed
    // because the node path is later compared as text with what the engine received.
    const fs::path root = fs::weakly_canonical(fs::path(ZELKA_TEST_OUTPUT_DIR) / "filter_materials");
    fs::create_directories(root / "node");
    const std::string node = (root / "node").string();

    ASSERT_EQ(set("material_root", root.c_str()), kHostOk);  // before start: no wrapper yet
    set("setEffectNode", R"({"material_path":"node"})");
    startEngine();
    // The command was queued with the relative name "node" and reaches the engine as a full path
    // below the root.
    EXPECT_EQ(fakeWorld().count("setEffectNode " + node + " 0 "), 1u);

    // Neither forwarded nor cached, answered or logged.
    EXPECT_TRUE(engineParameters("material_root").empty());
    EXPECT_EQ(get("material_root").first, kHostNoValue);
    for (const auto& line : control->logLines())
        EXPECT_EQ(line.text.find(root.string()), std::string::npos) << line.text;

    // The next wrapper is given it too, and a change reaches the running one.
    filter->stop();
    // The root is not set again after stop: the new wrapper has to get it from the filter, or the
    // command below would be refused.
    startEngine();
    set("removeEffectNode", R"({"material_path":"node"})");
    EXPECT_EQ(fakeWorld().count("removeEffectNode " + node + " 0"), 1u);
    set("material_root", "");
    set("removeEffectNode", R"({"material_path":"node"})");
    // Still one, from the call before the root was emptied: the second removal did not reach the
    // engine.
    EXPECT_EQ(fakeWorld().count("removeEffectNode " + node + " 0"), 1u);
    EXPECT_EQ(control->logLines().back().text, "VideoProcess effect node refused, no material_root is set: node");
}

TEST_F(FilterTest, ReadBackAfterANodeCommandClearsSwitchesWhileTheEngineIsMissing) {
    set("beauty_effect_option", R"({"enable":1})");
    filter->start();
    set("setEffectNode", "{}");
    // The enable value of 1 had turned the switch on. The node command makes the filter read its
    // switches back, and with no engine to answer, beauty ends up off.
    EXPECT_FALSE(filter->beautyEnabled());
}

TEST_F(FilterTest, StopPostsOneReleaseAndALaterTaskCreatesNoEngine) {
    filter->start();
    adapt(frame());
    ASSERT_EQ(control->pendingTasks(), 1u);
    filter->stop();  // the queued init task runs after the filter let go
    EXPECT_EQ(fakeWorld().created, 0);
    // The init task and the release task are posted under the same name, so the two entries are
    // one of each.
    EXPECT_EQ(control->taskNames(), (std::vector<std::string>{"glfw_resource", "glfw_resource"}));
    startEngine();
    EXPECT_EQ(fakeWorld().created, 1);
    filter.reset();  // the destructor releases the running engine
    EXPECT_EQ(fakeWorld().alive, 0);
}

TEST_F(FilterTest, FailedLandmarkInitIsNotLoggedWhenTheModelsLoad) {
    filter->start();
    EXPECT_EQ(control->countLines("FaceBeauty: landmark library init failed!"), 0u);
    // The holder exists from start on, without any frame, and goes away with stop.
    ASSERT_TRUE(filter->landmarkHolder());
    filter->stop();
    EXPECT_FALSE(filter->landmarkHolder());
}

}  // namespace
}  // namespace qel::ext::test

namespace qel::ext::test {
namespace {

// A host whose resource thread runs queued tasks only when it gets to them,
// so that a task may outlive the filter's hold on its wrapper.
class LateHostControl : public host::HostFilterControl {
public:
    // Runs the release function at once and leaves queued init tasks where they are, so a release
    // can overtake the init task of the same wrapper.
    void postResourceReleaseTask(const HostResourceTask* task, int32_t* out) override {
        if (out) *out = 0;
        if (task && task->releaseFn) task->releaseFn(task->arg);
    }
};

TEST_F(FilterTest, ATaskThatRunsAfterStopLeavesTheNextEngineAlone) {
    // The control has to be replaced before makeFilter, which hands the current one to the new
    // filter.
    control = host::HostRef<host::HostFilterControl>::retain(new LateHostControl);
    filter = makeFilter("vistrel");
    filter->start();
    adapt(frame());  // the first wrapper's init task waits in the queue
    filter->stop();
    filter->start();
    adapt(frame());  // and the second wrapper's behind it
    // Both init tasks are still queued and run in order, the stopped wrapper's first. It must
    // neither create an engine nor disturb the wrapper that the filter holds now.
    EXPECT_EQ(control->runPendingTasks(), 2u);
    EXPECT_EQ(fakeWorld().created, 1);  // the first wrapper made no engine
    EXPECT_TRUE(filter->engineStarted());
    auto f = frame();
    EXPECT_EQ(adapt(f), kHostOk);
    filter.reset();
    EXPECT_EQ(fakeWorld().alive, 0);
}

}  // namespace
}  // namespace qel::ext::test
