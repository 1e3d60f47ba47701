/*
 * Builds the debanding program and sets its four offsets in one call; the input texture and the
 * Y'CbCr switch have setters of their own.
 */
#include "gpu_implement/gl/program/sdr_to_hdr_deband_program.h"

#include "embedded/vp_shaders.h"

namespace qel::video {

SdrToHdrDebandProgram::SdrToHdrDebandProgram()
    : HdrSdrLutProgram(vp_shader_sdr_to_hdr_deband_vert_begin, vp_shader_sdr_to_hdr_deband_frag_begin, kUniforms) {}

void SdrToHdrDebandProgram::setOffsets(float widthOffset, float heightOffset, float refPoint1, float refPoint2) {
    setFloat(kTexBlurWidthOffset, widthOffset);
    setFloat(kTexBlurHeightOffset, heightOffset);
    setFloat(kRefPointOffset1, refPoint1);
    setFloat(kRefPointOffset2, refPoint2);
}

}  // namespace qel::video
