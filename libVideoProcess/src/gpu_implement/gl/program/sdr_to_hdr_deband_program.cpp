#include "gpu_implement/gl/program/sdr_to_hdr_deband_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

SdrToHdrDebandProgram::SdrToHdrDebandProgram()
    : HdrSdrLutProgram(vp_shader_sdr_to_hdr_deband_vert_begin, vp_shader_sdr_to_hdr_deband_frag_begin) {}

void SdrToHdrDebandProgram::setOffsets(float widthOffset, float heightOffset, float refPoint1, float refPoint2) {
    setUniform1f("texBlurWidthOffset", widthOffset);
    setUniform1f("texBlurHeightOffset", heightOffset);
    setUniform1f("refPointOffset1", refPoint1);
    setUniform1f("refPointOffset2", refPoint2);
}

}  // namespace qel::video
