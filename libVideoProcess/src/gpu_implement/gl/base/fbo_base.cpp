#include "gpu_implement/gl/base/fbo_base.h"

#include "gpu_implement/gl/base/fbo_cache.h"

namespace qel::video {

FBOBase::~FBOBase() = default;

void FBOBase::unlock() {
    // A framebuffer that no shared pointer owns cannot go back through the
    // cache; it still gives its GL objects up instead of throwing.
    if (auto self = weak_from_this().lock()) {
        FBOCache::getInstance()->returnFBO(self);
    } else {
        UnInitFBO();
    }
}

}  // namespace qel::video
