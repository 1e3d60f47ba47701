#pragma once

#include <memory>
#include <string>

#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/effect/gl_effect_base.h"
#include "gpu_implement/gl/program/sdr_tex_convert_program.h"
#include "gpu_implement/gl/program/sdr_to_hdr_deband_program.h"

namespace qel::video {

// An SDR texture to an HLG BT.2020 texture through the SDR table and the
// deband pass. Only the SDR/HDR engine makes and drives it.
class EffectSdrTexToHdrTex : public GLEffectBase {
public:
    EffectSdrTexToHdrTex();
    ~EffectSdrTexToHdrTex() override;

    int Init() override;
    void Release() override;

    bool LoadLut(const std::string& dir);
    bool HasLut() const { return lut_ != nullptr; }

private:
    int drawEffect(const std::shared_ptr<I420VideoFrame>& frame) override;
    std::unique_ptr<SdrTexConvertProgram> program_;
    std::unique_ptr<SdrToHdrDebandProgram> deband_;
    std::shared_ptr<GLTexture> lut_;
    std::shared_ptr<FBOBase> stageFBO_;
};

}  // namespace qel::video
