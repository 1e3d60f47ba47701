#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "gpu_implement/gl/base/gpu_image_context.h"

namespace {

// Keeps one reference to the process-wide context for the whole program, so
// that the hidden window is not torn down and made again between tests: the
// test machines' X server now and then refuses a connection that opens right
// after one closed. Tests still take their own references and fail without GL.
//
// The reference is kept until the process ends: tearing the window down
// unloads the GL driver, whose own small allocations then show up as leaks of
// an unknown module that no suppression can name.
class ContextEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (GPUImageContext::acquire() == 0) {
                // Creation leaves the context current; tests attach it themselves.
                GPUImageContext::attach();
                GPUImageContext::detach();
                return;
            }
            GPUImageContext::release();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ContextEnvironment());

}  // namespace
