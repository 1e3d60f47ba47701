#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "gpu_implement/gl/base/gpu_image_context.h"

namespace {

// Keeps one reference to the process-wide context for the whole program, so
// that the hidden window is not torn down and made again between tests: the
// test machines' X server now and then refuses a connection that opens right
// after one closed. Tests still take their own references and fail without GL.
class ContextEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (GPUImageContext::acquire() == 0) {
                held_ = true;
                return;
            }
            GPUImageContext::release();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    void TearDown() override {
        if (held_) GPUImageContext::release();
    }

private:
    bool held_ = false;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ContextEnvironment());

}  // namespace
