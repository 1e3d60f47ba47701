/*
 * Runs the engine from several threads in two ways. In the first test each thread owns an engine,
 * and the pictures must match each other and a later run on the main thread, which shows that no
 * state is shared between engines. In the second, two threads use one engine, and each call may
 * only succeed or give one of the listed refusals. Worker threads record failures in counters,
 * which the main thread checks after joining.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/effect_ids.h"
#include "engine_test_support.h"
#include "vistrel/ve_status.h"
#include "gl_test_fixture.h"

// Run by the ThreadSanitizer stage too: these are the engine's threaded paths.
namespace qel::video {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// Even and odd frames differ strongly, so a frame drawn with the other engine's or the previous
// frame's settings would show in the picture.
const char* smoothing(int frame) {
    return frame % 2 == 0 ? R"({"enable": true, "smoothness": 0.2, "lightness": 0.5})"
                          : R"({"enable": true, "smoothness": 0.7, "lightness": 0.1})";
}

// Frames with changing parameters; the last processed picture comes back.
std::vector<uint8_t> runFrames(VideoProcessEngineImpl& engine, int frames, int& failures) {
    const std::vector<uint8_t> source = test::gradientI420(kWidth, kHeight, 1, 4);
    std::vector<uint8_t> picture;
    for (int i = 0; i < frames; ++i) {
        failures += engine.setParameter("beauty_effect_option", smoothing(i)) != 0;
        // Processing writes into the picture, so each frame starts from a new copy; otherwise the
        // effect would pile up from frame to frame.
        picture = source;
        VideoFrameDesc desc = test::rawDesc(picture.data(), static_cast<int64_t>(picture.size()), kWidth, kHeight);
        failures += engine.processYUVFrame(&desc) != 0;
    }
    return picture;
}

TEST(EngineThreadsTest, TwoEnginesOnTwoThreadsGiveTheSameFrames) {
    constexpr int kFrames = 40;
    std::vector<uint8_t> results[2];
    int failures[2] = {0, 0};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value because t changes while the threads run. Each thread
        // touches only its own elements of results and failures, so no lock is needed.
        threads[t] = std::thread([&, t] {
            VideoProcessEngineImpl engine;
            if (engine.initialize(nullptr) != 0 || engine.setVideoEffects({kPublicBeauty}) != 0) {
                // -1 tells a failed set-up apart from a count of failed calls.
                failures[t] = -1;
                return;
            }
            results[t] = runFrames(engine, kFrames, failures[t]);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(results[0], results[1]) << "one engine's frames must not leak into the other's";
    // Without this check the comparison above would also pass if the effect did nothing.
    EXPECT_GT(test::maxAbsDiff(results[0], test::gradientI420(kWidth, kHeight, 1, 4)), 0) << "beauty drew";

    // The same sequence alone on this thread is the reference.
    VideoProcessEngineImpl engine;
    ASSERT_EQ(engine.initialize(nullptr), 0);
    ASSERT_EQ(engine.setVideoEffects({kPublicBeauty}), 0);
    int alone = 0;
    EXPECT_EQ(runFrames(engine, kFrames, alone), results[0]);
    EXPECT_EQ(alone, 0);
}

// One engine, one thread sending frames and calls, another releasing and
// initialising it again: each call either runs or answers "not initialised".
TEST(EngineThreadsTest, SharedEngineSurvivesReleaseAndInitialiseCycles) {
    VideoProcessEngineImpl engine;
    test::RecordingObserver observer;
    engine.setObserver(&observer);
    ASSERT_EQ(engine.initialize(nullptr), 0);
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::thread caller([&] {
        const std::vector<uint8_t> source = test::gradientI420(kWidth, kHeight, 1, 4);
        // Runs until the cycles are over and for at least 50 rounds, so a quick main thread cannot
        // leave the caller with almost no work.
        for (int i = 0; !done.load() || i < 50; ++i) {
            const auto expect = [&](int r, std::initializer_list<int> allowed) {
                for (const int a : allowed)
                    if (r == a) return;
                unexpected.fetch_add(1);
            };
            expect(engine.setVideoEffects({kPublicBeauty}), {kVeOk, kVeNotInitialized});
            expect(engine.setResourceBundle("/res"), {kVeOk, kVeNotInitialized});
            expect(engine.setParameter("beauty_effect_option", smoothing(i)), {kVeOk, kVeNotInitialized});
            std::vector<uint8_t> picture = source;
            VideoFrameDesc desc = test::rawDesc(picture.data(), static_cast<int64_t>(picture.size()), kWidth, kHeight);
            // A fresh engine has no effects until the list above is set again.
            expect(engine.processYUVFrame(&desc), {kVeOk, kVeNotInitialized, kVeBadArgument});
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        // Each cycle ends with initialize, so the engine is usable again when the loop is done.
        EXPECT_EQ(engine.release(), kVeOk);
        EXPECT_EQ(engine.initialize(nullptr), kVeOk);
    }
    done.store(true);
    caller.join();
    EXPECT_EQ(unexpected.load(), 0);

    // The caller's last effect list may have been set before the final initialise, so it is set
    // again here.
    ASSERT_EQ(engine.setVideoEffects({kPublicBeauty}), 0);
    std::vector<uint8_t> picture = test::gradientI420(kWidth, kHeight, 1, 4);
    VideoFrameDesc desc = test::rawDesc(picture.data(), static_cast<int64_t>(picture.size()), kWidth, kHeight);
    EXPECT_EQ(engine.processYUVFrame(&desc), kVeOk);
}

}  // namespace
}  // namespace qel::video
