#include "gpu_implement/gl/effect/gl_effect_base.h"

#include "gpu_implement/gl/base/gl_texture.h"

namespace qel::video {

std::shared_ptr<TextureBase> GLEffectBase::WrapTexture(const std::shared_ptr<IFrameDescSource>& source) {
    if (!source) return nullptr;
    const VideoFrameDesc desc = source->GetFrameDesc();
    if (desc.kind != kFrameKindTexture) return nullptr;
    return std::make_shared<GLTexture>(static_cast<GLuint>(desc.texture.textureId),
                                       static_cast<int>(desc.texture.textureType), desc.width, desc.height);
}

}  // namespace qel::video
