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
    bool state = false;
    int frame = 0, lastChange = 0;
    for (const FrameRun& run : c.runs) {
        for (int i = 0; i < run.frames; ++i) {
            now += run.stepMs;
            ++frame;
            // Dark by mean (<= 120) or by dark ratio (>= 0.35; the float 0.35f is just below).
            const bool s = run.dark ? (frame % 2 == 0 ? automaton.update(120, 0.0f) : automaton.update(200, 0.36f))
                                    : automaton.update(121, 0.34f);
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

TEST(LowlightAutoSwitch, ResetClearsState) {
    int64_t now = 0;
    LowlightAutoSwitch automaton([&now] { return now += 10; });
    for (int i = 0; i < 15; ++i) automaton.update(0, 1.0f);
    ASSERT_TRUE(automaton.adaptive);
    automaton.reset();
    EXPECT_FALSE(automaton.adaptive);
    EXPECT_EQ(automaton.darkFrameCount, 0);
    EXPECT_EQ(automaton.brightFrameCount, 0);
    EXPECT_EQ(automaton.lastDarkFrameMs, 0);
}

}  // namespace
}  // namespace qel::video
