#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "gpu_implement/gl/base/gpu_image_context.h"

// Shared by the GL tests and benchmarks; needs no test framework.
namespace qel::video::test {

// Runs `attempt` until it returns true, a few times with a short pause: the
// test machines' X server now and then refuses a connection that opens right
// after one closed. Returns whether an attempt succeeded.
inline bool retryConnection(const std::function<bool()>& attempt) {
    constexpr int kAttempts = 20;
    for (int i = 0; i < kAttempts; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (attempt()) return true;
    }
    return false;
}

// GPUImageContext::acquire through retryConnection; a failed attempt gives its
// reference back. 0 when a context is held.
inline int acquireContext() {
    const bool held = retryConnection([] {
        if (GPUImageContext::acquire() == 0) return true;
        GPUImageContext::release();
        return false;
    });
    return held ? 0 : -1;
}

}  // namespace qel::video::test
