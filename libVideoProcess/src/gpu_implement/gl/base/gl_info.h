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
    // Vendor, one blank, renderer; a missing text counts as empty.
    static std::string rendererText(const char* vendor, const char* renderer);
};

}  // namespace qel::video
