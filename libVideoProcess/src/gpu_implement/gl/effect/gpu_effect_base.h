#pragma once

#include <memory>

#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/texture_base.h"
#include "gpu_implement/gl/effect/effect_base.h"
#include "vistrel/video_frame_desc.h"

namespace qel::video {

// Something that can describe a frame; WrapTexture turns a texture description
// into a texture object.
class IFrameDescSource {
public:
    virtual ~IFrameDescSource() = default;
    virtual VideoFrameDesc GetFrameDesc() const = 0;
};

// An effect that draws from an input texture into an output framebuffer.
class GPUEffectBase : public EffectBase {
public:
    using EffectBase::EffectBase;
    ~GPUEffectBase() override;

    virtual std::shared_ptr<TextureBase> GetOutputTexture();
    virtual std::shared_ptr<FBOBase> GetOutputFBO() { return outputFBO; }
    virtual std::shared_ptr<TextureBase> WrapTexture(const std::shared_ptr<IFrameDescSource>& source) = 0;

    void SetOutputFBO(std::shared_ptr<FBOBase> fbo) { outputFBO = std::move(fbo); }
    void SetInputTexture(std::shared_ptr<TextureBase> texture) { inputTexture = std::move(texture); }

    std::shared_ptr<FBOBase> outputFBO;
    std::shared_ptr<TextureBase> inputTexture;
};

}  // namespace qel::video
