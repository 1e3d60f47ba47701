#include "gpu_implement/gl/base/fbo_cache.h"

#include "gpu_implement/gl/base/gl_fbo.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"

namespace qel::video {

FBOCache* FBOCache::getInstance() {
    // Never destroyed: framebuffers may be handed back from static destructors.
    static FBOCache* cache = new FBOCache();
    return cache;
}

std::shared_ptr<FBOBase> FBOCache::fetchFBO(int width, int height, bool hdr) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto fbo = std::make_shared<GLFBO>();
    fbo->InitFBO(width, height, hdr ? kPixelRGB10A2 : kPixelRGBA8);
    return fbo;
}

void FBOCache::returnFBO(const std::shared_ptr<FBOBase>& fbo) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fbo) fbo->UnInitFBO();
}

void FBOCache::purge() { std::lock_guard<std::mutex> lock(mutex_); }

}  // namespace qel::video
