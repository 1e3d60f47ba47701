#pragma once

#include <string>

namespace qel::video {

// Whether shaders may read the framebuffer they draw into. Nothing fills it, so
// it always reads not supported.
struct FramebufferFetchSupport {
    bool supported = false;
    std::string extension;
};

}  // namespace qel::video
