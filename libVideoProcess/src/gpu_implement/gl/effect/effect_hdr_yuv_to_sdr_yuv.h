#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/hdr_yuv_convert_program.h"
#include "vistrel/video_frame_desc.h"

namespace qel::video {

// 10-bit HLG or HDR10 YUV in memory to 8-bit full-range BT.709 I420. Only the
// SDR/HDR engine makes and drives it.
class EffectHdrYUVToSdrYUV : public GLEffectBase {
public:
    static constexpr const char* kHlgLutFile = "/hdr2sdr_hlg_lut_512x512_32bit.png";
    static constexpr const char* kPqLutFile = "/hdr2sdr_hdr10_lut_512x512_32bit.png";

    EffectHdrYUVToSdrYUV();
    ~EffectHdrYUVToSdrYUV() override;

    int Init() override;
    void Release() override;

    bool LoadLuts(const std::string& dir);
    bool HasLuts() const { return lutHlg_ && lutPq_; }
    // data holds width x height 16-bit Y samples, then (w + 1) / 2 x (h + 1) / 2
    // U and V samples, little-endian with the value in the low 10 bits.
    int SetHdrYUVData(int format, int width, int height, const uint8_t* data, int64_t size,
                      const VideoColourBlock& colour);
    // Writes width x height luma and the matching chroma into the planes.
    int ReadBack(uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v, int strideV, int width, int height);

    int transfer = 15;

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& out) override;
    std::unique_ptr<HdrYUVConvertProgram> program_;
    std::shared_ptr<GLTexture> lutHlg_;
    std::shared_ptr<GLTexture> lutPq_;
    std::vector<uint8_t> splitBuffer_;
    std::shared_ptr<I420VideoFrame> lowFrame_;
    std::shared_ptr<I420VideoFrame> highFrame_;
    std::shared_ptr<FBOBase> packedFBO_;
    std::vector<uint8_t> readBuffer_;
};

}  // namespace qel::video
