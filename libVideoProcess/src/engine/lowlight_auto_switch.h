#pragma once

#include <cstdint>
#include <functional>

namespace qel::video {

// The automatic low-light switch: on after 15 consecutive dark frames, off at
// the first bright frame that comes at least 10 s after the last dark one and
// after at least 50 bright frames. Any dark frame restarts both conditions.
class LowlightAutoSwitch {
public:
    using Clock = std::function<int64_t()>;  // wall-clock milliseconds

    static constexpr uint32_t kDarkMean = 120;
    static constexpr double kDarkRatio = 0.35;
    static constexpr int kDarkFramesOn = 15;
    static constexpr int kBrightFramesOff = 50;
    static constexpr int64_t kOffDelayMs = 10000;

    LowlightAutoSwitch();
    explicit LowlightAutoSwitch(Clock clock);

    // Steps with one frame's mean luma and dark ratio; returns the state.
    bool update(uint32_t meanLuma, float darkRatio);
    // Automatic mode restarts: counters cleared, switch off.
    void reset();

    bool adaptive = false;
    int64_t lastDarkFrameMs = 0;
    int darkFrameCount = 0;
    int brightFrameCount = 0;

private:
    Clock clock_;
};

}  // namespace qel::video
