#pragma once

#include "gpu_implement/gl/base/native_context.h"

struct GLFWwindow;

// The GL context of a hidden 1x1 GLFW window; entry points come from libepoxy.
class NativeContext_WIN : public NativeContext {
public:
    // What the context is asked for and what it must at least offer. Only tests
    // ask for anything but 3.0, to make creation fail on purpose.
    struct Versions {
        int requestMajor = 3;
        int requestMinor = 0;
        int requiredMajor = 3;
        int requiredMinor = 0;
    };

    NativeContext_WIN();
    explicit NativeContext_WIN(const Versions& versions);
    ~NativeContext_WIN() override;

    int initContext(void* shared) override;
    void attachContext() override;
    void detachContext() override;

    GLFWwindow* window() const { return window_; }

private:
    Versions versions_;
    GLFWwindow* window_ = nullptr;
    bool glfwUp_ = false;
};
