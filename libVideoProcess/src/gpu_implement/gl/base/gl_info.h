#pragma once

#include <cstdint>
#include <string>

#include "gpu_implement/gl/base/framebuffer_fetch_support.h"

namespace qel::video {

// Probes the current GL context and renders the capability line.
class GLInfo {
public:
    // Needs the context current. Replaces out with the capability line.
    static void query(std::string& out);
    // 100 x major + 10 x minor of a version text, or 0.
    static uint16_t parseVersion(const std::string& text);
    static FramebufferFetchSupport& getFramebufferFetchSupport();
};

}  // namespace qel::video
