/*
 * Creates an OpenGL context on an invisible GLFW window and checks that it is usable. initContext
 * goes through library start, window creation, a version text query and a minimum version check,
 * and a failure at one of these steps undoes the earlier ones before kVeFailed is returned.
 * window_ and glfwUp_ record how far it got, and the destructor relies on them to release only
 * what exists. attachContext and detachContext then bind and unbind the context on the calling
 * thread.
 */
#include "platform/win/native_context_win.h"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstring>

#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"

// Failures are forced through; the steps of a normal start and stop are traces.
#define GLCTX_LOG(...) VE_LOG_FORCE(::qel::video::kLogError, __VA_ARGS__)
#define GLCTX_TRACE(...) VE_LOGD(__VA_ARGS__)

namespace {

// Does nothing on purpose: initContext fetches the error text itself with glfwGetError, which
// works without a callback.
void ignoreGlfwError(int /*code*/, const char* /*description*/) {}

bool mentionsDisplay(const char* description) {
    return description != nullptr &&
           (std::strstr(description, "display") != nullptr || std::strstr(description, "DISPLAY") != nullptr);
}

}  // namespace

NativeContext* createNativeContext() {
    GLCTX_TRACE("glfw: VideoProcess, createNativeContext");
    // The caller owns the object, which has no GL context until its initContext has succeeded.
    return new NativeContext_WIN();
}

NativeContext_WIN::NativeContext_WIN() = default;

NativeContext_WIN::NativeContext_WIN(const Versions& versions) : versions_(versions) {}

NativeContext_WIN::~NativeContext_WIN() {
    GLCTX_TRACE("glfw: VideoProcess, ~NativeContext_WIN");
    if (window_ != nullptr) glfwDestroyWindow(window_);
    window_ = nullptr;
    // glfwMakeContextCurrent needs an initialised GLFW, so it is called only while glfwUp_ holds
    // and before glfwTerminate.
    if (glfwUp_) {
        glfwMakeContextCurrent(nullptr);
        glfwTerminate();
    }
}

int NativeContext_WIN::initContext(void* /*shared*/) {
    GLCTX_TRACE("glfw: VideoProcess, initContext");
    // A retry after a failure starts from scratch.
    if (window_ != nullptr) {
        glfwDestroyWindow(window_);
        window_ = nullptr;
    }
    glfwSetErrorCallback(ignoreGlfwError);
    if (!glfwInit()) {
        const char* description = nullptr;
        // The description stays null when GLFW has recorded no error, which is why both uses below
        // allow for null.
        glfwGetError(&description);
        if (mentionsDisplay(description)) {
            GLCTX_LOG(
                "glfw: VideoProcess, Failed to initialize GLFW: no display could be opened (%s); run under an "
                "X server, for example with xvfb-run -a",
                description);
        } else {
            GLCTX_LOG("glfw: VideoProcess, Failed to initialize GLFW: %s",
                      description != nullptr ? description : "no reason given");
        }
        glfwUp_ = false;
        return qel::video::kVeFailed;
    }
    glfwUp_ = true;

    // GLFW accepts a specific profile only for versions from 3.2 on, so a request for 3.0 has to
    // leave the profile open.
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, versions_.requestMajor);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, versions_.requestMinor);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, 1);
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_NATIVE_CONTEXT_API);
    glfwWindowHint(GLFW_VISIBLE, 0);

    window_ = glfwCreateWindow(1, 1, "hidden window", nullptr, nullptr);
    if (window_ == nullptr) {
        GLCTX_LOG("glfw: VideoProcess, Failed to open GLFW window. The PC GPU may not 3.0 compatible");
        glfwTerminate();
        glfwUp_ = false;
        return qel::video::kVeFailed;
    }
    // The GL calls below act on the current context, so the window's context must be bound before
    // the first of them.
    glfwMakeContextCurrent(window_);

    // libepoxy resolves entry points on first use; a context that answers no
    // version text has nothing to resolve them from.
    if (glGetString(GL_VERSION) == nullptr) {
        GLCTX_LOG("glfw: VideoProcess, Failed to init GL3W APIs. The driver may not support");
        glfwDestroyWindow(window_);
        window_ = nullptr;
        glfwTerminate();
        glfwUp_ = false;
        return qel::video::kVeFailed;
    }

    // Zero is the fallback: if a query fails and writes nothing, the version counts as 0.0 and is
    // refused. With 3.0 required, 2.1 fails on the major number alone, and the minor one matters
    // only when the majors are equal.
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < versions_.requiredMajor || (major == versions_.requiredMajor && minor < versions_.requiredMinor)) {
        GLCTX_LOG("glfw: VideoProcess, The OpenGL version is lower than 3.0");
        glfwDestroyWindow(window_);
        window_ = nullptr;
        glfwTerminate();
        glfwUp_ = false;
        return qel::video::kVeFailed;
    }
    return 0;
}

void NativeContext_WIN::attachContext() {
    // A GLFW context that is already current on this thread stays bound, even if it belongs to
    // another window.
    if (glfwGetCurrentContext() == nullptr && window_ != nullptr) glfwMakeContextCurrent(window_);
    if (glfwGetCurrentContext() == nullptr) GLCTX_LOG("glfw: VideoProcess, attachContext failed");
}

void NativeContext_WIN::detachContext() {
    if (glfwUp_) glfwMakeContextCurrent(nullptr);
}
