#pragma once

#include <cstdint>
#include <string>

#include "core/build_config.h"

namespace ZAI_NS {

// Times a span on a monotonic clock and keeps min / max / total statistics.
class ScopedCostTimer {
public:
    ScopedCostTimer(std::string timerName, bool printOnStopFlag, bool printStatsFlag);
    ~ScopedCostTimer();
    ScopedCostTimer(const ScopedCostTimer&) = delete;
    ScopedCostTimer& operator=(const ScopedCostTimer&) = delete;

    // A non-empty name replaces the current one (first 80 characters).
    void restart(std::string timerName);
    // Records the time since the last restart and returns it in ms.
    float record();
    void recordMs(float ms);
    float averageMs() const { return count > 0 ? totalMs / static_cast<float>(count) : 0.0f; }

    static int64_t nowNs();

    std::string name;
    int64_t startNs = 0;
    uint8_t printOnStop = 0;
    uint8_t printStats = 0;
    float minMs;
    float maxMs;
    float totalMs = 0.0f;
    int32_t count = 0;
};

}  // namespace ZAI_NS
