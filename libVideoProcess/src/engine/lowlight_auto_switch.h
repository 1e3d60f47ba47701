#pragma once

#include <cstdint>
#include <functional>

namespace qel::video {

// The automatic low-light switch. The first frame after a start or a reset
// decides at once (a still picture is one frame); after it the switch turns on
// after 15 consecutive dark frames and off at the first bright frame that
// comes at least 10 s after the last dark one and after at least 50 bright
// frames. Any dark frame restarts both conditions.
//
// A frame is dark by its mean luma or by the share of samples below 100. A lit
// room has a mean of 100 to 180 and often 40-50 % of its samples below 100
// (dark clothes, hair, furniture), so both bounds sit well below it: the curve
// lifts a lit scene by 40 levels and washes it out.
class LowlightAutoSwitch {
public:
    using Clock = std::function<int64_t()>;  // wall-clock milliseconds

    static constexpr uint32_t kDarkMean = 70;
    static constexpr double kDarkRatio = 0.8;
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
    // False until the first frame after a start or a reset.
    bool decided = false;
    int64_t lastDarkFrameMs = 0;
    int darkFrameCount = 0;
    int brightFrameCount = 0;

private:
    Clock clock_;
};

}  // namespace qel::video
