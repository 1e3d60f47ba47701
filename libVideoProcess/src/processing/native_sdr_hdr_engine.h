#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_base.h"
#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "vistrel/i420_video_frame.h"
#include "vistrel/video_frame_desc.h"

namespace qel::video {

class EffectHdrYUVToSdrYUV;
class EffectSdrYUVToHdrYUV;
class EffectHdrTexToSdrTex;
class EffectSdrTexToHdrTex;

// HDR/SDR conversion behind the facade's two HDR modes: four conversions, each
// with its effect made on first use and its tables loaded from resPath. All
// calls come from the facade, under its lock with the GL context current.
class NativeSDRHDREngine : public IEngineBase {
public:
    NativeSDRHDREngine();
    ~NativeSDRHDREngine() override;

    // Taken by effects made afterwards.
    void SetResPath(const std::string& path) { resPath_ = path; }
    const std::string& resPath() const { return resPath_; }

    // data: format 9, 16-bit samples (Y, then (w + 1) / 2 x (h + 1) / 2 U and V).
    // The SDR result lands in out's planes, marked full range BT.709.
    int HdrYUV2SdrYUVConvert(const std::shared_ptr<I420VideoFrame>& out, int format, int width, int height,
                             const uint8_t* data, int64_t size, const VideoColourBlock& colour);
    // data: format 1, packed I420. The 10-bit result, 2 x (w x h + 2 x cw x ch)
    // bytes, is written over data, so size must hold that much.
    int SdrYUV2HdrYUVConvert(const std::shared_ptr<I420VideoFrame>& out, int format, int width, int height,
                             uint8_t* data, int64_t size, const VideoColourBlock& colour);
    // mode 2 wraps the frame's texture. On success the frame carries the
    // converted texture; on failure it keeps its own and the error is returned.
    int HdrTex2SdrTexConvert(const std::shared_ptr<I420VideoFrame>& frame, int mode);
    int SdrTex2HdrTexConvert(const std::shared_ptr<I420VideoFrame>& frame, int mode);

    void UpdateInputTexture(const std::shared_ptr<I420VideoFrame>& frame);
    void ReleaseEffects();
    void ReleaseGLResources();

    // For tests: the framebuffer all four conversions draw into.
    const std::shared_ptr<FBOBase>& outputFBO() const { return outputFBO_; }

private:
    // Makes the effect on first use; loads its tables while they are missing.
    template <typename Effect, typename Load>
    int prepare(std::shared_ptr<Effect>& effect, Load load, int width, int height, bool hdr);
    int textureConvert(const std::shared_ptr<I420VideoFrame>& frame, int mode, bool toHdr);

    std::shared_ptr<EffectSdrYUVToHdrYUV> sdrYuvToHdrYuv_;
    std::shared_ptr<EffectSdrTexToHdrTex> sdrTexToHdrTex_;
    std::shared_ptr<EffectHdrYUVToSdrYUV> hdrYuvToSdrYuv_;
    std::shared_ptr<EffectHdrTexToSdrTex> hdrTexToSdrTex_;
    std::string resPath_;
    std::shared_ptr<GLTexture> inputTexture_;
    int inputWidth_ = 0;
    int inputHeight_ = 0;
    std::shared_ptr<TextureBase> outputTexture_;
    std::shared_ptr<FBOBase> outputFBO_;
};

}  // namespace qel::video
