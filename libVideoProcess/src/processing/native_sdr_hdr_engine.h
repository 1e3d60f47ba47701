#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_base.h"
#include "vistrel/i420_video_frame.h"
#include "vistrel/video_frame_desc.h"

namespace qel::video {

// HDR/SDR conversion behind the facade's two HDR modes. The conversions answer
// "unsupported" until their effects exist.
class NativeSDRHDREngine : public IEngineBase {
public:
    NativeSDRHDREngine();
    ~NativeSDRHDREngine() override;

    void SetResPath(const std::string& path) { resPath_ = path; }
    const std::string& resPath() const { return resPath_; }

    int HdrYUV2SdrYUVConvert(const std::shared_ptr<I420VideoFrame>& out, int format, int width, int height,
                             const uint8_t* data, int64_t size, const VideoColourBlock& colour);
    int SdrYUV2HdrYUVConvert(const std::shared_ptr<I420VideoFrame>& out, int format, int width, int height,
                             uint8_t* data, int64_t size, const VideoColourBlock& colour);
    int HdrTex2SdrTexConvert(const std::shared_ptr<I420VideoFrame>& frame, int mode);
    int SdrTex2HdrTexConvert(const std::shared_ptr<I420VideoFrame>& frame, int mode);

    void ReleaseEffects();
    void ReleaseGLResources();

private:
    std::string resPath_;
};

}  // namespace qel::video
