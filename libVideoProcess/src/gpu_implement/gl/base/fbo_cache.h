#pragma once

#include <memory>
#include <mutex>

#include "gpu_implement/gl/base/fbo_base.h"

namespace qel::video {

// Process-wide source of framebuffers. It keeps no pool: each fetch makes a
// new framebuffer and handing one back deletes its GL objects at once.
class FBOCache {
public:
    static FBOCache* getInstance();

    std::shared_ptr<FBOBase> fetchFBO(int width, int height, bool hdr);
    void returnFBO(const std::shared_ptr<FBOBase>& fbo);
    void purge();

private:
    FBOCache() = default;
    std::mutex mutex_;
};

// Keeps fbo while it has this size, else hands it back and fetches a new one
// (hdr: 10 bits a channel). False, with fbo empty, when the driver refuses it.
bool ensureFramebuffer(std::shared_ptr<FBOBase>& fbo, int width, int height, bool hdr = false);

}  // namespace qel::video
