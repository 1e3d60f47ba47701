#include "processing/native_sdr_hdr_engine.h"

#include "foundation/engine_logger.h"
#include "foundation/ve_status.h"

namespace qel::video {

NativeSDRHDREngine::NativeSDRHDREngine() { VE_LOGD("NativeSDRHDREngine construct"); }

NativeSDRHDREngine::~NativeSDRHDREngine() {
    ReleaseGLResources();
    VE_LOGD("NativeSDRHDREngine destruct");
}

int NativeSDRHDREngine::HdrYUV2SdrYUVConvert(const std::shared_ptr<I420VideoFrame>& /*out*/, int /*format*/,
                                             int /*width*/, int /*height*/, const uint8_t* /*data*/,
                                             int64_t /*size*/, const VideoColourBlock& /*colour*/) {
    return kVeUnsupported;
}

int NativeSDRHDREngine::SdrYUV2HdrYUVConvert(const std::shared_ptr<I420VideoFrame>& /*out*/, int /*format*/,
                                             int /*width*/, int /*height*/, uint8_t* /*data*/, int64_t /*size*/,
                                             const VideoColourBlock& /*colour*/) {
    return kVeUnsupported;
}

int NativeSDRHDREngine::HdrTex2SdrTexConvert(const std::shared_ptr<I420VideoFrame>& /*frame*/, int /*mode*/) {
    return kVeUnsupported;
}

int NativeSDRHDREngine::SdrTex2HdrTexConvert(const std::shared_ptr<I420VideoFrame>& /*frame*/, int /*mode*/) {
    return kVeUnsupported;
}

void NativeSDRHDREngine::ReleaseEffects() {}

void NativeSDRHDREngine::ReleaseGLResources() { ReleaseEffects(); }

}  // namespace qel::video
