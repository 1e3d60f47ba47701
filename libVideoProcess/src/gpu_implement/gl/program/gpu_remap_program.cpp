#include "gpu_implement/gl/program/gpu_remap_program.h"

#include <algorithm>
#include <array>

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
    setUniform1i("fineCount", 0);
}

void GPURemapProgram::setFineEntries(const std::vector<GPUFaceShapeProgram::FineEntry>& entries) {
    constexpr int n = GPUFaceShapeProgram::kMaxFineEntries;
    std::array<float, 2 * n> coord{};
    std::array<float, 2 * n> ratio{};
    std::array<float, 3 * n> factor{};
    std::array<float, n> scale{};
    std::array<float, n> pupil{};
    std::array<float, 2 * n> dir{};
    const int count = std::min(static_cast<int>(entries.size()), n);
    for (int i = 0; i < count; ++i) {
        const auto& e = entries[static_cast<size_t>(i)];
        const auto k = static_cast<size_t>(i);
        coord[2 * k] = e.x;
        coord[2 * k + 1] = e.y;
        ratio[2 * k] = e.ratioX;
        ratio[2 * k + 1] = e.ratioY;
        factor[3 * k] = e.a;
        factor[3 * k + 1] = e.b;
        factor[3 * k + 2] = e.c;
        scale[k] = e.scale;
        pupil[k] = e.pupilDist;
        dir[2 * k] = e.dirX;
        dir[2 * k + 1] = e.dirY;
    }
    setUniform1i("fineCount", count);
    setUniform2fv("fineCoord", coord.data(), n);
    setUniform2fv("fineRatio", ratio.data(), n);
    setUniform3fv("fineFactor", factor.data(), n);
    setUniform1fv("fineScale", scale.data(), n);
    setUniform1fv("finePupil", pupil.data(), n);
    setUniform2fv("fineDir", dir.data(), n);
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
