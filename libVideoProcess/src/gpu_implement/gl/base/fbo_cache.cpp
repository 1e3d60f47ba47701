/*
 * Makes framebuffers on request and deletes their GL objects when they come back. Both steps run
 * GL calls under one mutex, so the caller's GL context must be current.
 */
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

bool ensureFramebuffer(std::shared_ptr<FBOBase>& fbo, int width, int height, bool hdr) {
    if (fbo && fbo->fbo != 0 && fbo->width == width && fbo->height == height) return true;
    // The old one goes back before the fetch; each call takes the mutex for itself, so the two
    // never nest.
    if (fbo) fbo->unlock();
    fbo = FBOCache::getInstance()->fetchFBO(width, height, hdr);
    // A fetch returns an object even when its initialisation failed; only a non-zero GL name shows
    // success.
    if (fbo && fbo->fbo != 0) return true;
    fbo.reset();
    return false;
}

void FBOCache::purge() { std::lock_guard<std::mutex> lock(mutex_); }

}  // namespace qel::video
