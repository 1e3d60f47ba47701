#include "gpu_implement/gl/program/gpu_remap_program.h"

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/program/world_matrix.h"

namespace qel::video {
namespace {
constexpr int kModeCopy = 0;
constexpr int kModeMap = 1;
}  // namespace

GPURemapProgram::GPURemapProgram() : GLProgram(vp_shader_world_quad_vert_begin, vp_shader_remap_frag_begin) {}

void GPURemapProgram::setSize(int w, int h) {
    width = w;
    height = h;
    setUniform1i("uWidth", w);
    setUniform1i("uHeight", h);
}

void GPURemapProgram::setInputAndMapTex(const std::shared_ptr<TextureBase>& input,
                                        const std::shared_ptr<TextureBase>& map) {
    SetUniformTexture(kInputTexture, input.get());
    SetUniformTexture(kMapTexture, map.get());
    setUniform1i("mode", kModeMap);
    setUniform1f("edgeCrop", kEdgeCrop);
}

void GPURemapProgram::setInputTex(const std::shared_ptr<TextureBase>& input) {
    SetUniformTexture(kInputTexture, input.get());
    setUniform1i("mode", kModeCopy);
    setUniform1f("edgeCrop", kEdgeCrop);
}

void GPURemapProgram::draw() {
    setUniformMatrix4fv("World", kIdentityWorld, false);
    GLProgram::draw();
}

}  // namespace qel::video
