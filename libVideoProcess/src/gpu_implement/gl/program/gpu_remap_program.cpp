#include "gpu_implement/gl/program/gpu_remap_program.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"
#include "gpu_implement/gl/program/world_matrix.h"

namespace qel::video {
namespace {
constexpr int kModeCopy = 0;
constexpr int kModeMap = 1;
}  // namespace

GPURemapProgram::GPURemapProgram(bool fineEntries)
    : GLProgram(vp_shader_world_quad_vert_begin,
                ShaderUtil::withDefines(vp_shader_remap_frag_begin, {fineEntries ? "FINE_ENTRIES" : nullptr}).c_str()),
      fine_(fineEntries) {}

std::vector<std::array<int, 4>> GPURemapProgram::fineRects() const {
    std::vector<std::array<int, 4>> rects;
    if (width <= 0 || height <= 0) return rects;
    // An output pixel p shows the input at crop + p (1 - 2 crop), before its displacement.
    const auto out = [](float v, int size) { return (v - kEdgeCrop * size) / (1.0f - 2.0f * kEdgeCrop); };
    for (const auto& b : fineBoxes_) {
        const int x0 = std::clamp(static_cast<int>(std::floor(out(b[0], width))) - 1, 0, width);
        const int y0 = std::clamp(static_cast<int>(std::floor(out(b[1], height))) - 1, 0, height);
        const int x1 = std::clamp(static_cast<int>(std::ceil(out(b[2], width))) + 1, 0, width);
        const int y1 = std::clamp(static_cast<int>(std::ceil(out(b[3], height))) + 1, 0, height);
        if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return rects;
}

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
    fineBoxes_.clear();
    if (fine_) setUniform1i("fineCount", 0);
}

void GPURemapProgram::setFineEntries(const std::vector<GPUFaceShapeProgram::FineEntry>& entries) {
    constexpr int n = kMaxFineEntries;
    std::array<float, 2 * n> coord{};
    std::array<float, 2 * n> ratio{};
    std::array<float, 3 * n> factor{};
    std::array<float, n> scale{};
    std::array<float, n> pupil{};
    std::array<float, 2 * n> dir{};
    std::array<float, n> reach2{};
    const int count = std::min(static_cast<int>(entries.size()), n);
    // Beyond c pupil distances of weighted distance an entry moves nothing; the
    // weighted distance is at least the smaller axis weight times the plain one.
    std::array<float, 4> box{1.0f, 1.0f, -1.0f, -1.0f};
    fineBoxes_.clear();
    int lastFace = -1;
    for (int i = 0; i < count; ++i) {
        const auto& e = entries[static_cast<size_t>(i)];
        const auto k = static_cast<size_t>(i);
        const float reach = e.c * e.pupilDist / std::max(std::min(e.ratioX, e.ratioY), 0.01f) + 1.0f;
        reach2[k] = reach * reach;
        const std::array<float, 4> own{e.x - reach, e.y - reach, e.x + reach, e.y + reach};
        box = i == 0 ? own
                     : std::array<float, 4>{std::min(box[0], own[0]), std::min(box[1], own[1]),
                                            std::max(box[2], own[2]), std::max(box[3], own[3])};
        if (e.face != lastFace) {
            fineBoxes_.push_back(own);
            lastFace = e.face;
        } else {
            auto& b = fineBoxes_.back();
            b = {std::min(b[0], own[0]), std::min(b[1], own[1]), std::max(b[2], own[2]), std::max(b[3], own[3])};
        }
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
    if (!fine_) return;
    setUniform1i("fineCount", count);
    setUniform4f("fineBox", box[0], box[1], box[2], box[3]);
    setUniform2fv("fineCoord", coord.data(), n);
    setUniform2fv("fineRatio", ratio.data(), n);
    setUniform3fv("fineFactor", factor.data(), n);
    setUniform1fv("fineScale", scale.data(), n);
    setUniform1fv("finePupil", pupil.data(), n);
    setUniform2fv("fineDir", dir.data(), n);
    setUniform1fv("fineReach2", reach2.data(), n);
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
