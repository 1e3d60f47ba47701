#include "gpu_implement/gl/program/nine_tap_program.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/gl_texture.h"

namespace qel::video {
namespace {

// The source with WHOLE_TEXELS defined right after its version line.
std::string fragmentForm(const char* source, bool wholeTexels) {
    std::string text = source != nullptr ? source : "";
    if (!wholeTexels) return text;
    const size_t lineEnd = text.find('\n');
    text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, "#define WHOLE_TEXELS\n");
    return text;
}

}  // namespace

NineTapProgram::NineTapProgram(const char* fragmentSource, bool wholeTexels)
    : GLProgram(vp_shader_nine_tap_vert_begin, fragmentForm(fragmentSource, wholeTexels).c_str()) {}

bool NineTapProgram::tapsOnTexelCentres(float stepTexels, const TextureBase* input, const FBOBase& output) {
    const auto* texture = dynamic_cast<const GLTexture*>(input);
    if (texture == nullptr || texture->width != output.width || texture->height != output.height) return false;
    // Steps beyond the picture all clamp to its edge; the bound keeps the
    // shader's texel arithmetic in range.
    return stepTexels >= 0.0f && stepTexels == std::floor(stepTexels) &&
           stepTexels <= static_cast<float>(std::max(output.width, output.height));
}

void NineTapProgram::setTexelOffset(float width, float height) {
    setUniform1f("widthOffset", width);
    setUniform1f("heightOffset", height);
}

void NineTapProgram::setTexelStep(int texels) { setUniform1i("texelStep", texels); }

void NineTapProgram::setVertexAttributes() {
    setVetextAttribPointer("attPosition", positions, 8);
    setVetextAttribPointer("attUV", texCoords, 8);
}

}  // namespace qel::video
