#pragma once
// Milliseconds of a monotonic clock: costs and throttles never step with the wall clock.
#include <chrono>
#include <cstdint>

namespace qel::ext {

using MillisClock = uint64_t (*)();

inline uint64_t monotonicMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace qel::ext
