/*
 * Turns per-frame brightness figures into a steady on/off state by counting dark and bright frames
 * and timing the gap since the last dark one.
 */
#include "engine/lowlight_auto_switch.h"

#include "engine/engine_base.h"

namespace qel::video {

LowlightAutoSwitch::LowlightAutoSwitch() : clock_(&getCurrentTimeMs) {}

LowlightAutoSwitch::LowlightAutoSwitch(Clock clock) : clock_(std::move(clock)) {}

bool LowlightAutoSwitch::update(uint32_t meanLuma, float darkRatio) {
    const int64_t now = clock_();
    const int64_t sinceDark = now - lastDarkFrameMs;
    const bool dark = meanLuma <= kDarkMean || static_cast<double>(darkRatio) >= kDarkRatio;
    if (!decided) {
        decided = true;
        adaptive = dark;
    }
    if (dark) {
        ++darkFrameCount;
        lastDarkFrameMs = now;
        brightFrameCount = 0;
        if (darkFrameCount >= kDarkFramesOn) adaptive = true;
    } else {
        darkFrameCount = 0;
        if (adaptive) {
            // The count is tested before it is raised, so the 51st bright frame is the earliest to
            // switch off. At 30 frames a second the 10 s delay decides; at 2 a second the count
            // does, after about 25 s.
            if (sinceDark >= kOffDelayMs && brightFrameCount >= kBrightFramesOff) {
                adaptive = false;
            } else {
                ++brightFrameCount;
            }
        }
    }
    return adaptive;
}

void LowlightAutoSwitch::reset() {
    adaptive = false;
    // Lets the next frame decide at once again.
    decided = false;
    lastDarkFrameMs = 0;
    darkFrameCount = 0;
    brightFrameCount = 0;
}

}  // namespace qel::video
