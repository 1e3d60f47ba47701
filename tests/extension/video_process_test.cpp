/*
 * Checks everything around the frame path: building and releasing the engine, taking in
 * parameters, running effect node commands and handling what the engine reports back. Calls to the
 * fake engine land as text in fakeWorld().journal, in order, while log lines, records and values
 * sent to the host land in control. Parameters and observer reports work without an engine,
 * whereas engine queries need init first. Throttles and averaging windows follow fakeNow, so a
 * test steps time by hand to land on either side of a limit.
 */
#include <filesystem>
#include <fstream>

#include "extension_test_support.h"

namespace qel::ext::test {
namespace {

TEST_F(VideoProcessTest, InitBuildsTheEngineWithTheFixedChainAndTellsTheCallback) {
    std::vector<bool> told;
    process->setInitCallback([&](bool ok) { told.push_back(ok); });
    EXPECT_EQ(process->init(), 0);
    // The order matters as well as the content: the engine is initialised before it gets its
    // effects, and the ids must arrive in this sequence.
    EXPECT_EQ(fakeWorld().journal,
              (std::vector<std::string>{"initialize", "setVideoEffects 104 102 101 203 201 105 202"}));
    // The cast selects the observer base of the process, which is the pointer the engine was
    // given.
    EXPECT_EQ(fakeWorld().observer, static_cast<video::IVideoProcessEngineObserver*>(process.get()));
    EXPECT_TRUE(logged("VideoProcess init"));
    // A second init keeps the engine, still tells the callback, and answers -1.
    EXPECT_EQ(process->init(), -1);
    EXPECT_EQ(fakeWorld().created, 1);
    EXPECT_EQ(process->release(), 0);
    EXPECT_EQ(fakeWorld().alive, 0);
    // One entry for each call: both inits say true, even the one that answered -1, and release
    // says false.
    EXPECT_EQ(told, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(logged("VideoProcess release"));
}

// A failed initialize stops there: no effect chain is set and the code is returned. The callback
// stays silent, so a caller learns of the failure only from the result and the log.
TEST_F(VideoProcessTest, FailedInitializeIsLoggedWithItsCodeAndLeavesTheCallbackUntold) {
    fakeWorld().script.initializeResult = -1;
    bool told = false;
    process->setInitCallback([&](bool) { told = true; });
    EXPECT_EQ(process->init(), -1);
    EXPECT_FALSE(told);
    EXPECT_TRUE(logged("VideoProcess init error, code: -1"));
    EXPECT_EQ(fakeWorld().count("setVideoEffects 104 102 101 203 201 105 202"), 0u);
}

TEST_F(VideoProcessTest, TasksRefuseNullAndConsumeTheReferenceTheyCarry) {
    EXPECT_EQ(VideoProcess::videoProcessInitTask(nullptr), -1);
    EXPECT_EQ(VideoProcess::videoProcessReleaseTask(nullptr), -1);
    // The task receives a raw pointer and drops one reference when done. Without this AddRef it
    // would use up the fixture's own; HasOneRef below shows the balance.
    process->AddRef();  // the task's own reference
    EXPECT_EQ(VideoProcess::videoProcessInitTask(process.get()), 0);
    EXPECT_TRUE(process->hasEngine());
    EXPECT_TRUE(process->HasOneRef());
    // A detached process makes no engine when a late task runs.
    auto late = makeProcess();
    late->detach();
    late->AddRef();
    EXPECT_EQ(VideoProcess::videoProcessInitTask(late.get()), 0);
    EXPECT_FALSE(late->hasEngine());
}

TEST_F(VideoProcessTest, BeautyValuesAreStoredOnlyInTheirRanges) {
    struct Case {
        const char* name;
        const char* json;
        float smoothness, sharpness;
        int contrast;
    } cases[] = {
        {"defaults", "{}", 0.5f, 1.0f, 1},
        {"smoothness above 1 refused", R"({"smoothness":1.5})", 0.5f, 1.0f, 1},
        {"edges stored", R"({"smoothness":0,"sharpness":1,"contrast":2})", 0.0f, 1.0f, 2},
        {"contrast 3 refused", R"({"contrast":3})", 0.5f, 1.0f, 1},
        {"contrast -1 refused", R"({"contrast":-1})", 0.5f, 1.0f, 1},
        {"string numbers ignored", R"({"smoothness":"0.2"})", 0.5f, 1.0f, 1},
    };
    // A new process for every case, so a refused value shows up as the default (0.5, 1.0 or 1) and
    // not as a leftover from the row before.
    for (const Case& c : cases) {
        auto p = makeProcess();
        p->setParameter("beauty_effect_option", c.json);
        EXPECT_EQ(p->smoothness(), c.smoothness) << c.name;
        EXPECT_EQ(p->sharpness(), c.sharpness) << c.name;
        EXPECT_EQ(p->contrast(), c.contrast) << c.name;
    }
    auto p = makeProcess();
    // The sharpen group writes the same sharpness as the beauty group. 2.0 and 100 are accepted as
    // upper edges; 2.01, 101 and -1 are refused, and a refused value leaves the previous one in
    // place.
    p->setParameter("sharpen_option", R"({"sharpenLevel":2.0,"max_costtime":100})");
    EXPECT_EQ(p->sharpness(), 2.0f);
    EXPECT_EQ(p->maxCostTime(), 100);
    p->setParameter("sharpen_option", R"({"sharpenLevel":2.01,"max_costtime":101})");
    p->setParameter("sharpen_option", R"({"max_costtime":-1})");
    EXPECT_EQ(p->sharpness(), 2.0f);
    EXPECT_EQ(p->maxCostTime(), 100);
}

// Records to the host share one timer across the three groups, while the log lines of a group are
// not held back by it. At 0 ms the beauty record goes out, at 500 ms the second is dropped though
// its line is still logged, and at 1001 ms the sharpen group may send again.
TEST_F(VideoProcessTest, ParameterRecordsLeaveAtMostOncePerSecondAcrossGroups) {
    const char* beauty = R"({"enable":1,"smoothness":0.3,"lightness":0.4,"redness":0.2,"contrast":2,"sharpness":0.5})";
    process->setParameter("beauty_effect_option", beauty);
    fakeNow() += 500;
    process->setParameter("beauty_effect_option", beauty);
    fakeNow() += 501;
    process->setParameter("sharpen_option", R"({"sharpenLevel":1.5,"uid":7})");
    fakeNow() += 1001;
    process->setParameter("sdr_hdr_option", R"({"mode":1})");
    // Arrives at the same instant as mode 1, so no record follows, and no line appears either. The
    // value is stored all the same, as the final check shows.
    process->setParameter("sdr_hdr_option", R"({"mode":3})");
    // enable true (not 1) sends neither record nor line.
    process->setParameter("beauty_effect_option", R"({"enable":true})");

    const auto records = control->records();
    ASSERT_EQ(records.size(), 3u);
    // Fractions travel as whole hundredths: 0.3 becomes 30 and 1.5 becomes 150, while contrast 2
    // goes as it is. The sharpen record has zeros for the beauty values, although its log line
    // prints the stored 0.3, 0.4 and 0.2.
    EXPECT_EQ(records[0].event, 774);
    EXPECT_EQ(std::vector<int32_t>(records[0].fields, records[0].fields + 6),
              (std::vector<int32_t>{1, 30, 40, 20, 2, 50}));
    EXPECT_EQ(std::vector<int32_t>(records[1].fields, records[1].fields + 6),
              (std::vector<int32_t>{3, 0, 0, 0, 0, 150}));
    EXPECT_EQ(std::vector<int32_t>(records[2].fields, records[2].fields + 6), (std::vector<int32_t>{3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(control->countLines("VideoProcess  param beauty smooth 0.300000, lightness 0.400000, redness,0.200000 "
                                  "sharpness 0.500000 contrast 2.000000"),
              2u);
    EXPECT_EQ(control->countLines("VideoProcess param sr sharpen smooth 0.300000, lightness 0.400000, "
                                  "redness,0.200000 sharpness 1.500000 contrast 2.000000"),
              1u);
    EXPECT_EQ(control->countLines("VideoProcess param sdr hdr mode:1"), 1u);
    EXPECT_EQ(control->countLines("VideoProcess param sdr hdr mode:3"), 0u);
    EXPECT_EQ(process->sdrHdrMode(), 3);
}

TEST_F(VideoProcessTest, ParametersAndQueriesReachTheEngine) {
    // Without an engine the query fails before the null output pointer matters.
    EXPECT_EQ(process->getEffectParameter("g", "k", nullptr, 0), -1);  // no engine yet
    process->init();
    fakeWorld().journal.clear();
    // The first name has its JSON unpacked into option, key and value, while the second is passed
    // to the engine with its JSON untouched. The query further down leaves no journal entry, so
    // three lines are expected.
    process->setParameter("setEffectNodeParamX", R"({"option":"o","key":"k","value":"0.5"})");
    process->setParameter("setEffectNode", "{}");
    process->reset();
    fakeWorld().script.effectParameters[{"beauty_effect_option", "enable"}] = "true";
    std::string text;
    EXPECT_EQ(process->getEffectParameter("beauty_effect_option", "enable", &text, 0), 0);
    EXPECT_EQ(text, "true");
    EXPECT_EQ(fakeWorld().journal,
              (std::vector<std::string>{"setEffectParameter o k 0.5 2", "setParameter setEffectNode {}",
                                        "extraCommand render_command {\"reset_first_init\":1}"}));
}

TEST_F(VideoProcessTest, EffectNodeCommandsStayInsideTheMaterialRoot) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(ZELKA_TEST_OUTPUT_DIR) / "materials";
    // Both directories really exist, so the escape case is refused for where it leads and not
    // because its target is missing.
    fs::create_directories(root / "node");
    fs::create_directories(root.parent_path() / "elsewhere");
    process->init();
    fakeWorld().journal.clear();

    process->setMaterialRoot("");
    EXPECT_EQ(process->handleEffectNodeCommand("setEffectNode", R"({"material_path":"node"})"), 0);
    EXPECT_TRUE(fakeWorld().journal.empty());

    process->setMaterialRoot(root.string());
    // Put into the JSON below without escaping, so the output directory's path must not contain
    // quotes or backslashes.
    const std::string inside = (root / "node").string();
    struct Case {
        const char* name;
        std::string command, json, expected;  // expected empty: refused
    } cases[] = {
        {"absolute inside", "setEffectNode", R"({"material_path":")" + inside + R"(","node_id":3,"config_name":"c"})",
         "setEffectNode " + inside + " 3 c"},
        {"relative resolves under the root", "removeEffectNode", R"({"material_path":"node"})",
         "removeEffectNode " + inside + " 0"},
        {"dot-dot escape", "saveEffectNodeConfig", R"({"material_path":"node/../../elsewhere"})", ""},
        {"absolute outside", "resetEffectNodeConfig", R"({"material_path":"/etc"})", ""},
        {"unknown command", "dropEverything", R"({"material_path":"node"})", ""},
    };
    for (const Case& c : cases) {
        fakeWorld().journal.clear();
        // The answer is 0 for accepted and refused commands alike, so the journal is the only way
        // to tell them apart.
        EXPECT_EQ(process->handleEffectNodeCommand(c.command, c.json), 0) << c.name;
        if (c.expected.empty())
            EXPECT_TRUE(fakeWorld().journal.empty()) << c.name;
        else
            EXPECT_EQ(fakeWorld().journal, std::vector<std::string>{c.expected}) << c.name;
    }
    EXPECT_TRUE(logged("VideoProcess effect node refused, path outside the material root: /etc"));

    // A root the file system cannot resolve (an element too long for a name) refuses everything.
    const std::string unresolvable = (root / std::string(300, 'r')).string();
    process->setMaterialRoot(unresolvable);
    // Tries an absolute and a relative path, because each is combined with the root differently
    // and neither may get through when the root has no resolved form.
    for (const char* json : {R"({"material_path":"/etc"})", R"({"material_path":"node"})"}) {
        fakeWorld().journal.clear();
        EXPECT_EQ(process->handleEffectNodeCommand("saveEffectNodeConfig", json), 0);
        EXPECT_TRUE(fakeWorld().journal.empty()) << json;
    }
    EXPECT_TRUE(logged("VideoProcess effect node refused, the material_root cannot be resolved: " + unresolvable));
}

TEST_F(VideoProcessTest, ObserverReportsEffectCostsUnderTheirCodes) {
    process->onEffectProcessed(-1, 101, 50);
    // -1 marks an effect with no successful report so far, which differs from the 0 found after an
    // average has restarted.
    EXPECT_EQ(process->effectAverage(101), -1.0f);  // failures leave no trace
    // Nine ids produce seven values, so two of them have no code of their own to report under, and
    // 747 appears twice because two ids share it.
    for (int id : {101, 102, 104, 105, 106, 201, 202, 203, 999}) process->onEffectProcessed(0, id, 4);
    std::vector<std::pair<int, int>> values;
    for (const auto& v : control->values()) values.emplace_back(v.code, v.value);
    EXPECT_EQ(values, (std::vector<std::pair<int, int>>{
                          {307, 4}, {747, 4}, {248, 4}, {747, 4}, {1017, 4}, {1085, 4}, {1109, 4}}));
    process->onEffectProcessed(0, 202, 20);
    // The plain mean of both reports for this id: (4 + 20) / 2 = 12.
    EXPECT_FLOAT_EQ(process->effectAverage(202), 12.0f);
}

TEST_F(VideoProcessTest, ObserverLogsTheAverageAfterThe301stReportAndRestarts) {
    // The average is logged once more than 300 reports are in, so the 301st triggers the line and
    // clears the sum. The next report, 6, then stands alone instead of being mixed with the
    // earlier tens.
    for (int i = 0; i < 301; ++i) process->onEffectProcessed(0, 201, 10);
    EXPECT_TRUE(logged("VideoProcess <FaceShape> render step avg cost time: 10.0"));
    EXPECT_EQ(process->effectAverage(201), 0.0f);
    process->onEffectProcessed(0, 201, 6);
    EXPECT_FLOAT_EQ(process->effectAverage(201), 6.0f);
    // An id without a name is averaged in the same way and labelled by its number.
    for (int i = 0; i < 301; ++i) process->onEffectProcessed(0, 999, 2);
    EXPECT_TRUE(logged("VideoProcess <EffectId: 999> render step avg cost time: 2.0"));
}

TEST_F(VideoProcessTest, ObserverPassesEngineTextsAsTextAndDropsEchoes) {
    // Engine text may contain percent signs, so it has to be passed on as data; used as a format
    // string, this one would read arguments that do not exist.
    process->onLog(0, "info %d %s");
    process->onLog(1, "error text");
    // Kinds 2 and 3 are dropped, so six calls leave four lines. Kind 0 is logged at level 1 and
    // kind 1 at level 4, the level also used for the failed initialisation.
    process->onLog(2, "key :x param: {}");
    process->onLog(3, "command echo");
    process->onInitialized(0);
    process->onInitialized(-11);
    const auto lines = control->logLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_EQ(lines[0].text, "info %d %s");
    EXPECT_EQ(lines[1].level, 4);
    EXPECT_EQ(lines[1].text, "error text");
    EXPECT_EQ(lines[2].text, "VideoProcess extension init success");
    EXPECT_EQ(lines[3].level, 4);
    EXPECT_EQ(lines[3].text, "VideoProcess extension init fail, err: -11");
}

TEST_F(VideoProcessTest, DetectionAveragesCloseAfterThreeSeconds) {
    process->onDetectResult(0, 1, nullptr, 8);  // opens the window
    fakeNow() += 1000;
    process->onDetectResult(0, 1, nullptr, 4);
    // A failed detection must not count: with its 100 the average below would come to 26 instead
    // of 8.
    process->onDetectResult(-1, 1, nullptr, 100);  // ignored
    EXPECT_TRUE(control->logLines().empty());
    fakeNow() += 2000;
    process->onDetectResult(0, 2, nullptr, 10);
    EXPECT_TRUE(control->logLines().empty()) << "the window closes only past 3000 ms";
    fakeNow() += 1;
    // Now 3001 ms after opening, the window closes with this report included: (8 + 4 + 10 + 10) /
    // 4 = 8. Both detection types share the window, and the line names the type of the report that
    // closed it.
    process->onDetectResult(0, 2, nullptr, 10);
    EXPECT_TRUE(logged("VideoProcess detect type: 2, avg time: 8"));
    // The new window began when the last one closed, so a single report after 3001 ms closes it
    // with its own value, 3.
    fakeNow() += 3001;
    process->onDetectResult(0, 1, nullptr, 3);
    EXPECT_TRUE(logged("VideoProcess detect type: 1, avg time: 3"));
}

}  // namespace
}  // namespace qel::ext::test
