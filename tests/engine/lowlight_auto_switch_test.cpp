#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lowlight_auto_switch.h"

namespace qel::video {
namespace {

// One run of frames: count frames of one kind, each stepping the clock.
struct FrameRun {
    int frames;
    bool dark;
    int64_t stepMs;
};

struct AutomatonCase {
    const char* name;
    std::vector<FrameRun> runs;
    // State after the last frame and the frame (1-based) at which it last changed.
    bool finalState;
    int lastChangeAt;
};

class LowlightAutomatonTest : public ::testing::TestWithParam<AutomatonCase> {};

TEST_P(LowlightAutomatonTest, Switches) {
    const AutomatonCase& c = GetParam();
    int64_t now = 1000000;
    LowlightAutoSwitch automaton([&now] { return now; });
    // A lit first frame decides "off"; the runs then step the hysteresis.
    ASSERT_FALSE(automaton.update(200, 0.0f));
    bool state = false;
    int frame = 0, lastChange = 0;
    for (const FrameRun& run : c.runs) {
        for (int i = 0; i < run.frames; ++i) {
            now += run.stepMs;
            ++frame;
            // Dark by mean (<= 70) or by dark ratio (>= 0.8; the float 0.8f is just above).
            const bool s = run.dark ? (frame % 2 == 0 ? automaton.update(70, 0.0f) : automaton.update(200, 0.8f))
                                    : automaton.update(71, 0.79f);
            if (s != state) lastChange = frame;
            state = s;
        }
    }
    EXPECT_EQ(state, c.finalState);
    EXPECT_EQ(lastChange, c.lastChangeAt);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LowlightAutomatonTest,
    ::testing::Values(
        AutomatonCase{"OnAtFifteenthDarkFrame", {{15, true, 33}}, true, 15},
        AutomatonCase{"FourteenDarkFramesStayOff", {{14, true, 33}}, false, 0},
        AutomatonCase{"BrightFrameRestartsDarkCount", {{14, true, 33}, {1, false, 33}, {14, true, 33}}, false, 0},
        // 50 bright frames over 10 s keep it on; the 51st, 10 s after the last dark one, turns it off.
        AutomatonCase{"OffAfterFiftyBrightAndTenSeconds", {{15, true, 33}, {51, false, 200}}, false, 66},
        AutomatonCase{"FiftyBrightFramesStayOn", {{15, true, 33}, {50, false, 300}}, true, 15},
        // Many bright frames, but quickly: off only once 10 s have passed.
        AutomatonCase{"BrightFramesWithinTenSecondsStayOn", {{15, true, 33}, {200, false, 33}}, true, 15},
        AutomatonCase{"OffOnceTenSecondsPass", {{15, true, 33}, {400, false, 33}}, false, 15 + 304},
        AutomatonCase{"DarkFrameRestartsOffConditions", {{15, true, 33}, {60, false, 200}, {1, true, 33}}, false, 66},
        AutomatonCase{"DarkFrameWhileOnRestartsBrightCount",
                      {{15, true, 33}, {40, false, 300}, {1, true, 33}, {50, false, 300}},
                      true,
                      15}),
    [](const auto& row) { return std::string(row.param.name); });

// The first frame decides without waiting (a still picture has only that
// frame), and so does the first after a reset. Lit rooms, with their mean of
// 100 to 140 and up to half their samples below 100, are not dark.
TEST(LowlightAutoSwitch, FirstFrameDecidesAtOnce) {
    struct Case {
        const char* name;
        uint32_t mean;
        float darkRatio;
        bool on;
    } cases[] = {
        {"night_room", 40, 0.97f, true}, {"dark_with_a_lamp", 90, 0.85f, true}, {"dim_lit_room", 100, 0.55f, false},
        {"office", 120, 0.42f, false},   {"bright_room", 140, 0.30f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t now = 0;
        LowlightAutoSwitch automaton([&now] { return now += 33; });
        EXPECT_EQ(automaton.update(c.mean, c.darkRatio), c.on);
        // A frame of the other kind does not flip it back at once.
        EXPECT_EQ(automaton.update(c.on ? 200 : 20, c.on ? 0.0f : 1.0f), c.on);
        automaton.reset();
        EXPECT_EQ(automaton.update(c.mean, c.darkRatio), c.on);
    }
}

TEST(LowlightAutoSwitch, ResetClearsState) {
    int64_t now = 0;
    LowlightAutoSwitch automaton([&now] { return now += 10; });
    for (int i = 0; i < 15; ++i) automaton.update(0, 1.0f);
    ASSERT_TRUE(automaton.adaptive);
    automaton.reset();
    EXPECT_FALSE(automaton.adaptive);
    EXPECT_FALSE(automaton.decided);
    EXPECT_EQ(automaton.darkFrameCount, 0);
    EXPECT_EQ(automaton.brightFrameCount, 0);
    EXPECT_EQ(automaton.lastDarkFrameMs, 0);
}

}  // namespace
}  // namespace qel::video
