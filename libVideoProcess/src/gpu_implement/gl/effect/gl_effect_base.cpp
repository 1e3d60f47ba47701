/*
 * Gives the OpenGL effects their common entry point: Draw checks the arguments and passes control
 * to the subclass's drawEffect, whose status it returns unchanged. WrapTexture makes a GLTexture
 * from a described texture.
 */
#include "gpu_implement/gl/effect/gl_effect_base.h"

#include "engine/engine_base.h"
#include "foundation/engine_logger.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "vistrel/ve_status.h"

namespace qel::video {

int GLEffectBase::Draw(const std::shared_ptr<I420VideoFrame>& frame) {
    if (!outputFBO || (!frame && !drawsWithoutFrame)) return kVeBadArgument;
    const int64_t start = getCurrentTimeMs();
    const int result = drawEffect(frame);
    // Failed draws are not timed in the log.
    if (result == kVeOk && timedName != nullptr) {
        VE_LOGD("%s, time = %ld", timedName, static_cast<long>(getCurrentTimeMs() - start));
    }
    return result;
}

std::shared_ptr<TextureBase> GLEffectBase::WrapTexture(const std::shared_ptr<IFrameDescSource>& source) {
    if (!source) return nullptr;
    const VideoFrameDesc desc = source->GetFrameDesc();
    // Only a texture description carries an id to wrap; other kinds yield null.
    if (desc.kind != kFrameKindTexture) return nullptr;
    return std::make_shared<GLTexture>(static_cast<GLuint>(desc.texture.textureId),
                                       static_cast<int>(desc.texture.textureType), desc.width, desc.height);
}

}  // namespace qel::video
