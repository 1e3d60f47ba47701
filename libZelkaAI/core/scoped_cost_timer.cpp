/*
 * Measures spans in nanoseconds and folds them, as milliseconds, into a running minimum, maximum,
 * total and count. restart sets the start point, and record measures from it and hands the span to
 * recordMs.
 */
#include "core/scoped_cost_timer.h"

#include <chrono>
#include <limits>
#include <utility>

namespace ZAI_NS {

ScopedCostTimer::ScopedCostTimer(std::string timerName, bool printOnStopFlag, bool printStatsFlag)
    : name(std::move(timerName)), printOnStop(printOnStopFlag ? 1 : 0), printStats(printStatsFlag ? 1 : 0),
      minMs(std::numeric_limits<float>::max()), maxMs(std::numeric_limits<float>::min()) {}

ScopedCostTimer::~ScopedCostTimer() {
    if (printOnStop != 0) {
        ZAI_PRINT("%s cost:   %fms\n", name.c_str(), static_cast<double>(nowNs() - startNs) / 1e6);
    } else if (printStats != 0) {
        ZAI_PRINT("%s --min cost: %fms max cost: %fms avg_cost: %fms\n", name.c_str(), static_cast<double>(minMs),
                  static_cast<double>(maxMs), static_cast<double>(averageMs()));
    }
}

int64_t ScopedCostTimer::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ScopedCostTimer::restart(std::string timerName) {
    if (!timerName.empty()) name = timerName.substr(0, 80);
    // From here on the destructor can print only the statistics line, and only if printStats is
    // set.
    printOnStop = 0;
    startNs = nowNs();
}

// The start point does not move: calls 2 ms and 5 ms after a restart record 2 and 5, not 2 and 3.
float ScopedCostTimer::record() {
    const float ms = static_cast<float>(nowNs() - startNs) / 1000000.0f;
    recordMs(ms);
    return ms;
}

void ScopedCostTimer::recordMs(float ms) {
    if (ms < minMs) minMs = ms;
    if (ms > maxMs) maxMs = ms;
    totalMs += ms;
    ++count;
}

}  // namespace ZAI_NS
