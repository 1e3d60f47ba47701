/*
 * Builds a nine-tap program in one of its two forms and tests whether the whole-texel form may
 * replace the filtering one for a given draw.
 */
#include "gpu_implement/gl/program/nine_tap_program.h"

#include <algorithm>
#include <cmath>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {

NineTapProgram::NineTapProgram(const char* fragmentSource, bool wholeTexels, std::span<const UniformSpec> own)
    : GLProgram(vp_shader_nine_tap_vert_begin,
                ShaderUtil::withDefines(fragmentSource, {wholeTexels ? kWholeTexelsDefine : nullptr}).c_str(),
                joinTables({kUniforms, own})) {}

// With equal sizes a step of 2 passes, while 1.5, a negative step or NaN gives false and so keeps
// the filtering form.
bool NineTapProgram::tapsOnTexelCentres(float stepTexels, const TextureBase* input, const FBOBase& output) {
    // The cast yields null for a null input as well as for another texture type, and both count as
    // not matching.
    const auto* texture = dynamic_cast<const GLTexture*>(input);
    if (texture == nullptr || texture->width != output.width || texture->height != output.height) return false;
    // Steps beyond the picture all clamp to its edge; the bound keeps the
    // shader's texel arithmetic in range.
    return stepTexels >= 0.0f && stepTexels == std::floor(stepTexels) &&
           stepTexels <= static_cast<float>(std::max(output.width, output.height));
}

void NineTapProgram::setTexelOffset(float width, float height) {
    setFloat(kWidthOffset, width);
    setFloat(kHeightOffset, height);
}

void NineTapProgram::setTexelStep(int texels) { setInt(kTexelStep, texels); }

void NineTapProgram::setVertexAttributes() { uploadQuad("attPosition", "attUV"); }

}  // namespace qel::video
