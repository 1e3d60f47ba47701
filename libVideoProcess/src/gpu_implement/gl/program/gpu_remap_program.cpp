/*
 * Draws a frame either as a plain copy or displaced through a map, with fine face-shape entries
 * added in the variant built for them. setInputAndMapTex selects map mode and drops earlier
 * entries, so setFineEntries has to follow it. Each entry gets a box bounding its reach; those
 * boxes decide how entries are grouped, what the shader tests and which output rectangle fineRect
 * reports. setSize must be called before fineRect can give a result.
 */
#include "gpu_implement/gl/program/gpu_remap_program.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"
#include "gpu_implement/gl/program/world_matrix.h"

namespace qel::video {
namespace {
// These values are sent to the shader as its mode, so they must agree with it.
constexpr int kModeCopy = 0;
constexpr int kModeMap = 1;
}  // namespace

GPURemapProgram::GPURemapProgram(Variant variant)
    : GLProgram(vp_shader_world_quad_vert_begin,
                ShaderUtil::withDefines(vp_shader_remap_frag_begin,
                                        {variant == Variant::kFineEntries ? "FINE_ENTRIES" : nullptr,
                                         variant == Variant::kCopy ? "COPY_ONLY" : nullptr,
                                         variant == Variant::kZeroMotion ? "ZERO_MOTION" : nullptr})
                    .c_str(),
                kUniforms),
      fine_(variant == Variant::kFineEntries) {}

std::optional<std::array<int, 4>> GPURemapProgram::fineRect() const {
    if (!fineBox_) return std::nullopt;
    return outputRect(*fineBox_, width, height);
}

std::optional<std::array<int, 4>> GPURemapProgram::outputRect(const std::array<float, 4>& b, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // An output pixel p shows the input at crop + p (1 - 2 crop), before its displacement.
    const auto out = [](float v, int size) { return (v - kEdgeCrop * size) / (1.0f - 2.0f * kEdgeCrop); };
    // Rounds outwards and adds a pixel on each side, then clamps to the frame. If kEdgeCrop were
    // 0.05, an edge at 100 of 1000 would map to (100 - 50) / 0.9 = 55.6, giving 54 as a left bound
    // and 57 as a right one.
    const int x0 = std::clamp(static_cast<int>(std::floor(out(b[0], width))) - 1, 0, width);
    const int y0 = std::clamp(static_cast<int>(std::floor(out(b[1], height))) - 1, 0, height);
    const int x1 = std::clamp(static_cast<int>(std::ceil(out(b[2], width))) + 1, 0, width);
    const int y1 = std::clamp(static_cast<int>(std::ceil(out(b[3], height))) + 1, 0, height);
    // A box wholly outside the frame collapses in the clamp and counts as no rectangle.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return std::array<int, 4>{x0, y0, x1 - x0, y1 - y0};
}

// The fields serve fineRect and the uniforms serve the shader, so both are set here to stay equal.
void GPURemapProgram::setSize(int w, int h) {
    width = w;
    height = h;
    setInt(kWidth, w);
    setInt(kHeight, h);
}

void GPURemapProgram::setInputAndMapTex(const std::shared_ptr<TextureBase>& input,
                                        const std::shared_ptr<TextureBase>& map) {
    setTexture(kInput, input.get());
    setTexture(kMap, map.get());
    setInt(kMode, kModeMap);
    setFloat(kEdgeCropUniform, kEdgeCrop);
    // Entries belong to one frame's map; without this reset fineRect would still report the old
    // box.
    fineBox_.reset();
    if (fine_) setInt(kFineCount, 0);
}

std::array<float, 4> GPURemapProgram::reachBox(const GPUFaceShapeProgram::FineEntry& e) {
    // Beyond c pupil distances of weighted distance an entry moves nothing:
    // an ellipse with half axes c p / ratio along the face's axes (dir and
    // its normal); its bounding box, one pixel wider.
    const float r = std::max({e.a, e.b, e.c}) * e.pupilDist;
    // The lower limit of 0.01 avoids a division by zero and caps the half axis at 100 r.
    const float along = r / std::max(std::fabs(e.ratioX), 0.01f);
    const float across = r / std::max(std::fabs(e.ratioY), 0.01f);
    // Half the width of a turned ellipse, with dir of unit length. For along 40, across 30 and dir
    // (0.6, 0.8) it is hypot(24, 24) + 1, about 34.9; for dir (1, 0) it is 41.
    const float hx = std::hypot(along * e.dirX, across * e.dirY) + 1.0f;
    const float hy = std::hypot(along * e.dirY, across * e.dirX) + 1.0f;
    return {e.x - hx, e.y - hy, e.x + hx, e.y + hy};
}

std::vector<std::vector<GPUFaceShapeProgram::FineEntry>> GPURemapProgram::fineGroups(
    const std::vector<GPUFaceShapeProgram::FineEntry>& entries) {
    // Boxes closer than this share a group: the rectangles of two groups,
    // rounded outwards, must not meet, or the later draw would drop the
    // earlier group's entries where both reach.
    constexpr float kGap = 4.0f;
    struct Group {
        std::array<float, 4> box;
        std::vector<GPUFaceShapeProgram::FineEntry> entries;
    };
    std::vector<Group> groups;
    const auto near = [&](const std::array<float, 4>& a, const std::array<float, 4>& b) {
        // Two boxes are near when they overlap on both axes after widening by kGap: one ending at
        // 100 and one starting at 103 are, one starting at 105 is not.
        return a[0] <= b[2] + kGap && b[0] <= a[2] + kGap && a[1] <= b[3] + kGap && b[1] <= a[3] + kGap;
    };
    const auto join = [](std::array<float, 4>& a, const std::array<float, 4>& b) {
        a = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
    };
    for (const auto& e : entries) {
        Group g{reachBox(e), {e}};
        // Take in every group it comes near, until none is left near.
        for (bool merged = true; merged;) {
            merged = false;
            for (auto it = groups.begin(); it != groups.end(); ++it) {
                if (!near(it->box, g.box)) continue;
                join(g.box, it->box);
                // The older group's entries go in front of those gathered so far.
                g.entries.insert(g.entries.begin(), it->entries.begin(), it->entries.end());
                groups.erase(it);
                merged = true;
                // The erase invalidated the iterator, so the loop must not go on with it.
                break;
            }
        }
        // At this point g is near no group in the list, so the groups stay pairwise apart.
        groups.push_back(std::move(g));
    }
    std::vector<std::vector<GPUFaceShapeProgram::FineEntry>> out;
    out.reserve(groups.size());
    for (auto& g : groups) out.push_back(std::move(g.entries));
    return out;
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
    // Entries past kMaxFineEntries are dropped, since the shader arrays have that fixed size.
    const int count = std::min(static_cast<int>(entries.size()), n);
    // Minimum above maximum makes an empty box, which is what the shader gets when there are no
    // entries.
    std::array<float, 4> box{1.0f, 1.0f, -1.0f, -1.0f};
    fineBox_.reset();
    for (int i = 0; i < count; ++i) {
        const auto& e = entries[static_cast<size_t>(i)];
        const auto k = static_cast<size_t>(i);
        const std::array<float, 4> own = reachBox(e);
        // The per-entry test in the shader: a circle around the box's corners.
        const float rx = own[2] - e.x;
        const float ry = own[3] - e.y;
        // Kept squared, so distances can be compared without a root. Half sizes 41 and 31 give
        // 1681 + 961 = 2642.
        reach2[k] = rx * rx + ry * ry;
        box = i == 0 ? own
                     : std::array<float, 4>{std::min(box[0], own[0]), std::min(box[1], own[1]),
                                            std::max(box[2], own[2]), std::max(box[3], own[3])};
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
    // Stored ahead of the variant check, so fineRect also works on a program that takes no entry
    // uniforms.
    if (count > 0) fineBox_ = box;
    if (!fine_) return;
    setInt(kFineCount, count);
    setVec4(kFineBox, box[0], box[1], box[2], box[3]);
    // Whole arrays are sent; the places after count hold zeros, and kFineCount tells how many are
    // in use.
    setFloats(kFineCoord, coord.data(), 2 * n);
    setFloats(kFineRatio, ratio.data(), 2 * n);
    setFloats(kFineFactor, factor.data(), 3 * n);
    setFloats(kFineScale, scale.data(), n);
    setFloats(kFinePupil, pupil.data(), n);
    setFloats(kFineDir, dir.data(), 2 * n);
    setFloats(kFineReach2, reach2.data(), n);
}

// Switches to copy mode without touching the map texture or the fine box.
void GPURemapProgram::setInputTex(const std::shared_ptr<TextureBase>& input) {
    setTexture(kInput, input.get());
    setInt(kMode, kModeCopy);
    setFloat(kEdgeCropUniform, kEdgeCrop);
}

void GPURemapProgram::setZeroTexel(int x, int y) { setVec2(kZeroTexel, static_cast<float>(x), static_cast<float>(y)); }

void GPURemapProgram::draw() {
    setMat4(kWorld, kIdentityWorld);
    GLProgram::draw();
}

}  // namespace qel::video
