/*
 * Runs the second blur direction from the same shader source as the first program, with
 * DETAIL_MEASURE defined to add the detail measure. The caller chooses the sampling form once, at
 * construction; setImageTextures then supplies both the blurred and unblurred images.
 */
#include "gpu_implement/gl/program/gpu_beauty_soften2_program.h"

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {

GPUBeautySoften2Program::GPUBeautySoften2Program(bool wholeTexels)
    : GPUTexelOffsetProgram(ShaderUtil::withDefines(vp_shader_beauty_soften_frag_begin,
                                                    {"DETAIL_MEASURE", wholeTexels ? kWholeTexelsDefine : nullptr})
                                .c_str(),
                            kOwnUniforms) {}

GPUBeautySoften2Program::~GPUBeautySoften2Program() = default;

void GPUBeautySoften2Program::setImageTextures(TextureBase* src, TextureBase* blur) {
    setTexture(kSrcImage, src);
    setTexture(kBlurImage, blur);
}

}  // namespace qel::video
