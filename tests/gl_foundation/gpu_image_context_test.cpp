/*
 * Tests the reference-counted GL context that the whole process shares: how long it lives, what a
 * failed start leaves behind, what it logs, and whether two threads can both draw through it.
 * Tests swap the native context by setting a factory, and follow the context's life through the
 * log lines that LogCapture collects. An acquire that fails still counts as a reference, so the
 * tests pair it with a release before they expect a working context again. GL work runs between
 * attach and detach.
 */
#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_program.h"
#include "log_capture.h"
#include "platform/win/native_context_win.h"

namespace {

using qel::video::test::acquireContext;
using qel::video::test::LogCapture;
using qel::video::test::retryConnection;

// Restores the platform factory whatever the test does.
struct FactoryGuard {
    // A fatal assertion returns from the test body early, so the reset sits in a destructor; with
    // a null factory, a new instance gets a working context again.
    ~FactoryGuard() { GPUImageContext::setNativeContextFactory(nullptr); }
};

// Brings up one working context first, so the failures that follow start from
// a process whose GL driver is already loaded.
void warmUp() {
    ASSERT_EQ(acquireContext(), 0) << "no GL context (run under xvfb-run -a)";
    GPUImageContext::release();
}

class FailingContext : public NativeContext {
public:
    int initContext(void*) override { return -1; }
    void attachContext() override {}
    void detachContext() override {}
};

TEST(GPUImageContextTest, AcquireTwiceReleaseOnceKeepsTheWindow) {
    LogCapture log(true);  // the destructor's line is a trace
    ASSERT_EQ(acquireContext(), 0) << "no GL context (run under xvfb-run -a)";
    ASSERT_EQ(GPUImageContext::acquire(), 0);
    EXPECT_EQ(GPUImageContext::liveRefCount(), 2);
    auto* native = static_cast<NativeContext_WIN*>(GPUImageContext::get()->nativeContext());
    ASSERT_NE(native->window(), nullptr);

    GPUImageContext::release();
    EXPECT_EQ(GPUImageContext::liveRefCount(), 1);
    // The destructor's trace serves as the sign that the window is gone; it must be absent while
    // one reference remains.
    EXPECT_FALSE(log.contains("~NativeContext_WIN"));
    // Still usable: attach makes it current here.
    GPUImageContext::attach();
    EXPECT_EQ(glfwGetCurrentContext(), native->window());
    GPUImageContext::detach();
    EXPECT_EQ(glfwGetCurrentContext(), nullptr);

    GPUImageContext::release();
    EXPECT_EQ(GPUImageContext::liveRefCount(), 0);
    // Exactly one line: the last release destroys the native context, and it does so once.
    EXPECT_EQ(log.count("~NativeContext_WIN"), 1u);
    // Nothing left to release.
    GPUImageContext::release();
    EXPECT_EQ(GPUImageContext::liveRefCount(), 0);
}

TEST(GPUImageContextTest, AttachWhereAlreadyCurrentChangesNothing) {
    ASSERT_EQ(acquireContext(), 0) << "no GL context (run under xvfb-run -a)";
    GPUImageContext::attach();
    GLFWwindow* current = glfwGetCurrentContext();
    ASSERT_NE(current, nullptr);
    {
        // Capturing begins after the first attach, so the log shows what the nested attach alone
        // does.
        LogCapture log(true);
        GPUImageContext::attach();
        EXPECT_EQ(glfwGetCurrentContext(), current);
        EXPECT_TRUE(log.lines.empty());
        GPUImageContext::detach();
    }
    GPUImageContext::detach();
    GPUImageContext::release();
}

struct FailureCase {
    const char* name;
    NativeContext_WIN::Versions versions;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// The factory function takes no arguments, so the current row's versions reach it through this
// global; it has to be set before the acquire that builds the context.
NativeContext_WIN::Versions gVersions;
NativeContext* makeConfiguredContext() { return new NativeContext_WIN(gVersions); }

class NativeFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Logging is off; the context's messages are forced and still arrive. The
// failed reference is given back and a later acquire gets a working context.
TEST_P(NativeFailureTest, ForcedMessageAndRetry) {
    warmUp();
    FactoryGuard guard;
    LogCapture log(false);
    gVersions = GetParam().versions;
    GPUImageContext::setNativeContextFactory(makeConfiguredContext);
    // A refused X connection fails earlier than the step under test: retry.
    retryConnection([&] {
        // Lines of a refused attempt are dropped, so the checks below see the last attempt's log
        // alone.
        log.lines.clear();
        EXPECT_EQ(GPUImageContext::acquire(), -1);
        // True ends the retries. That path keeps its failed reference, because isInitFailed is
        // read from the live instance below; the refused path gives its reference back before
        // trying again.
        if (!log.contains("Failed to initialize GLFW")) return true;
        GPUImageContext::release();
        return false;
    });
    EXPECT_TRUE(GPUImageContext::get()->isInitFailed());
    EXPECT_FALSE(log.contains("glfw: VideoProcess, initContext")) << "a trace, not forced";
    EXPECT_TRUE(log.contains(GetParam().message)) << GetParam().message;
    GPUImageContext::release();
    EXPECT_EQ(GPUImageContext::liveRefCount(), 0);

    // With the configured factory still in place, the next acquire would fail on the same
    // versions.
    GPUImageContext::setNativeContextFactory(nullptr);
    EXPECT_EQ(acquireContext(), 0);
    EXPECT_FALSE(GPUImageContext::get()->isInitFailed());
    GPUImageContext::release();
}

// Each row makes one step fail: 99 in the first pair of versions stops the window from opening,
// while 99 in the second pair lets it open and then fails the version check.
INSTANTIATE_TEST_SUITE_P(
    Steps, NativeFailureTest,
    ::testing::Values(FailureCase{"Window",
                                  {99, 0, 3, 0},
                                  "glfw: VideoProcess, Failed to open GLFW window. The PC GPU may not 3.0 compatible"},
                      FailureCase{
                          "Version", {3, 0, 99, 0}, "glfw: VideoProcess, The OpenGL version is lower than 3.0"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(GPUImageContextTest, FailedInstanceRetriesOnTheNextAcquire) {
    warmUp();
    FactoryGuard guard;
    GPUImageContext::setNativeContextFactory([]() -> NativeContext* { return new FailingContext(); });
    EXPECT_EQ(GPUImageContext::acquire(), -1);
    // A second engine arrives while the failed reference is still held.
    GPUImageContext::setNativeContextFactory(nullptr);
    EXPECT_EQ(GPUImageContext::acquire(), -1);  // same native context, fails again
    // Two failed acquires hold two references; the default factory comes into use once both are
    // gone and a new instance is built.
    GPUImageContext::release();
    GPUImageContext::release();
    EXPECT_EQ(GPUImageContext::liveRefCount(), 0);
    EXPECT_EQ(acquireContext(), 0);
    GPUImageContext::release();
}

// A normal start and stop says nothing unless debug logging is on, and then at debug level.
TEST(GPUImageContextTest, NormalStartAndStopAreTraces) {
    warmUp();
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        LogCapture log(verbose);
        ASSERT_EQ(acquireContext(), 0);
        GPUImageContext::release();
        for (const std::string& line : log.lines) EXPECT_NE(line.find("Debug"), std::string::npos) << line;
        EXPECT_EQ(log.contains("glfw: VideoProcess, initContext"), verbose);
    }
}

TEST(GPUImageContextTest, MissingDisplayFailsGlfwInit) {
    warmUp();
    LogCapture log(false);
    const char* display = std::getenv("DISPLAY");
    // The value is copied because the pointer from getenv may no longer be valid once the variable
    // is removed.
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(GPUImageContext::acquire(), -1);
    GPUImageContext::release();
    // One line, which says how to get a display.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("glfw: VideoProcess, Failed to initialize GLFW: no display could be opened"),
              std::string::npos);
    EXPECT_NE(log.lines[0].find("xvfb-run -a"), std::string::npos);
    // DISPLAY has to be back before the acquire below, which needs a real display.
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(acquireContext(), 0);
    GPUImageContext::release();
}

const char kColourFragment[] = R"(#version 130
uniform vec4 colour;
out vec4 fragColour;
void main() { fragColour = colour; }
)";

// Two engines on two threads: each brackets its GL work with attach/detach, and
// every read-back must show that thread's own colour.
TEST(GPUImageContextTest, TwoThreadsDrawThroughAttachDetach) {
    // This reference outlives both workers, so neither worker's release can be the last one and
    // destroy the context under the other.
    ASSERT_EQ(acquireContext(), 0) << "no GL context (run under xvfb-run -a)";
    constexpr int kRounds = 40;
    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};
    auto worker = [&](int index) {
        if (GPUImageContext::acquire() != 0) {
            ++failures;
            GPUImageContext::release();
            return;
        }
        GPUImageContext::attach();
        auto program = std::make_unique<qel::video::GLProgram>(
            qel::video::kSharedVertexShader, kColourFragment,
            qel::video::UniformTable{{"colour", qel::video::UniformKind::kVec4}});
        auto fbo = qel::video::FBOCache::getInstance()->fetchFBO(16 + index, 8, false);
        if (program->program == 0 || fbo->fbo == 0) ++failures;
        GPUImageContext::detach();
        // Worker 0 expects 255, 0, 51, 255 and worker 1 expects 0, 255, 51, 255; the 51 is the
        // uniform's 0.2 * 255.
        const std::array<uint8_t, 4> expected = {static_cast<uint8_t>(index == 0 ? 255 : 0),
                                                 static_cast<uint8_t>(index == 0 ? 0 : 255), 51, 255};
        std::vector<uint8_t> pixels;
        for (int round = 0; round < kRounds; ++round) {
            GPUImageContext::attach();
            fbo->bindFrameBuffer();
            program->setUniform4f("colour", expected[0] / 255.f, expected[1] / 255.f, 0.2f, 1.f);
            program->draw();
            fbo->unbindFrameBuffer();
            // Cleared every round, so pixels left from the round before cannot hide a failed read.
            pixels.assign(static_cast<size_t>(fbo->width) * fbo->height * 4, 0);
            int w = 0;
            int h = 0;
            if (fbo->ReadFrame(pixels.data(), pixels.size(), &w, &h, 0, 0) != 0) ++failures;
            GPUImageContext::detach();
            for (size_t i = 0; i < pixels.size(); i += 4) {
                if (pixels[i] != expected[0] || pixels[i + 1] != expected[1] || pixels[i + 2] != expected[2] ||
                    pixels[i + 3] != expected[3]) {
                    ++mismatches;
                    // One wrong pixel settles the round, so mismatches counts rounds, at most 80
                    // for both workers.
                    break;
                }
            }
            std::this_thread::yield();
        }
        GPUImageContext::attach();
        fbo->unlock();
        // Reset by hand while the context is attached; left to the end of the lambda, the program
        // would be destroyed after the detach.
        program.reset();
        GPUImageContext::detach();
        GPUImageContext::release();
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
    GPUImageContext::release();
    EXPECT_EQ(GPUImageContext::liveRefCount(), 0);
}

}  // namespace
