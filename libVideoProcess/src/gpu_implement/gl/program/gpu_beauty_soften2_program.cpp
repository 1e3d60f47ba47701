#include "gpu_implement/gl/program/gpu_beauty_soften2_program.h"

#include <string>
#include <string_view>

#include "embedded/vp_shaders.h"

namespace qel::video {
namespace {

// The shared blur source with the detail measure switched on; the define goes
// right after the version line.
std::string detailMeasureSource() {
    std::string source = vp_shader_beauty_soften_frag_begin;
    const size_t lineEnd = source.find('\n');
    source.insert(lineEnd == std::string::npos ? source.size() : lineEnd + 1, "#define DETAIL_MEASURE\n");
    return source;
}

}  // namespace

GPUBeautySoften2Program::GPUBeautySoften2Program()
    : GPUTexelOffsetProgram(kSharedVertexShader, detailMeasureSource().c_str()) {}

GPUBeautySoften2Program::~GPUBeautySoften2Program() = default;

void GPUBeautySoften2Program::setImageTextures(TextureBase* src, TextureBase* blur) {
    SetUniformTexture(kSrcImageTex, src);
    SetUniformTexture(kBlurImageTex, blur);
}

}  // namespace qel::video
