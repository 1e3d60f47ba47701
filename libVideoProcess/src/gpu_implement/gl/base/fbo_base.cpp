#include "gpu_implement/gl/base/fbo_base.h"

#include "gpu_implement/gl/base/fbo_cache.h"

namespace qel::video {

FBOBase::~FBOBase() = default;

void FBOBase::unlock() {
    FBOCache::getInstance()->returnFBO(shared_from_this());
}

}  // namespace qel::video
