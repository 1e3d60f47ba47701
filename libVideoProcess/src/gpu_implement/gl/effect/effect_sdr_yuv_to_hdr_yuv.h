#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/sdr_to_hdr_deband_program.h"
#include "gpu_implement/gl/program/sdr_yuv_convert_program.h"
#include "vistrel/video_frame_desc.h"

namespace qel::video {

// 8-bit I420 in memory to 10-bit full-range HLG BT.2020 YUV, written as 16-bit
// samples. Only the SDR/HDR engine makes and drives it; Draw does nothing.
class EffectSdrYUVToHdrYUV : public GLEffectBase {
public:
    static constexpr const char* kLutFile = "/sdr2hdr_512x512_32bit.png";

    EffectSdrYUVToHdrYUV();
    ~EffectSdrYUVToHdrYUV() override;

    int Init() override;
    void Release() override;

    // Also loads the table of the texture effect.
    static bool LoadLut(const std::string& dir, std::shared_ptr<GLTexture>& lut);
    bool LoadLut(const std::string& dir) { return LoadLut(dir, lut_); }
    bool HasLut() const { return lut_ != nullptr; }
    int SetSdrYUV420Data(int format, int width, int height, const uint8_t* data, int64_t size,
                         const VideoColourBlock& colour);
    // out holds outBytes; the result takes 2 x (w x h + 2 x cw x ch) bytes of
    // native-endian 16-bit samples, cw = (w + 1) / 2, ch = (h + 1) / 2 for the
    // output framebuffer's w x h.
    int Convert(uint8_t* out, int64_t outBytes);
    int ReadBack(uint8_t* out, int64_t outBytes);

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    std::unique_ptr<SdrYUVConvertProgram> program_;
    std::unique_ptr<SdrToHdrDebandProgram> deband_;
    std::shared_ptr<GLTexture> lut_;
    std::shared_ptr<I420VideoFrame> frame_;
    std::shared_ptr<FBOBase> stageFBO_;
    std::vector<uint32_t> readBuffer_;
    // The result when the caller's buffer is not 2-byte aligned.
    std::vector<uint16_t> alignedResult_;
};

// The deband pass both SDR-to-HDR effects close with: from the stage
// framebuffer's texture into the output framebuffer.
void drawDeband(SdrToHdrDebandProgram& deband, FBOBase& stage, FBOBase& output, bool yuv);

}  // namespace qel::video
