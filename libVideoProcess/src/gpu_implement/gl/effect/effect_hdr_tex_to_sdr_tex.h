#pragma once

#include <memory>
#include <string>

#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/hdr_tex_convert_program.h"

namespace qel::video {

// An HDR texture to an SDR texture through the HLG texture table. Only the
// SDR/HDR engine makes and drives it.
class EffectHdrTexToSdrTex : public GLEffectBase {
public:
    static constexpr const char* kHlgLutFile = "/hdr2sdr_hlg_lut_tex_512x512_32bit.png";
    static constexpr const char* kPqLutFile = "/hdr2sdr_hdr10_lut_tex_512x512_32bit.png";

    EffectHdrTexToSdrTex();
    ~EffectHdrTexToSdrTex() override;

    int Init() override;
    void Release() override;

    bool LoadLuts(const std::string& dir);
    bool HasLuts() const { return lutHlg_ && lutPq_; }

    // Texture frames carry no transfer code.
    const int transfer = 15;

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    std::unique_ptr<HdrTexConvertProgram> program_;
    std::shared_ptr<GLTexture> lutHlg_;
    std::shared_ptr<GLTexture> lutPq_;
};

}  // namespace qel::video
