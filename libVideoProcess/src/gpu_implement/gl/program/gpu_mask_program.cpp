/*
 * Paints the parts of each face in the mesh into the bound framebuffer, choosing them by that
 * face's flags. For each part, draw selects a vertex list, joins the strip ranges of one colour
 * and issues a single draw call. Blending and depth test are off, so a later part replaces colour
 * and alpha of an earlier one; the skin therefore has to come before the features lying on it.
 */
#include "gpu_implement/gl/program/gpu_mask_program.h"

#include <initializer_list>
#include <vector>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/triangle_strips.h"

namespace qel::video {
namespace {

struct Colour {
    float r, g, b, a;
};

constexpr Colour kSkin = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Colour kFeature = {0.05f, 0.05f, 0.05f, 0.0f};
constexpr Colour kBrightEye = {0.0f, 0.0f, 0.99f, 0.0f};
constexpr Colour kEyePouch = {0.0f, 0.8f, 0.0f, 1.0f};
constexpr Colour kTeeth = {0.4f, 0.0f, 0.4f, 0.0f};

}  // namespace

GPUMaskProgram::GPUMaskProgram()
    : GLProgram(vp_shader_face_mask_vert_begin, vp_shader_face_mask_frag_begin, kUniforms) {}

GPUMaskProgram::~GPUMaskProgram() = default;

void GPUMaskProgram::draw() {
    glUseProgram(program);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    std::span<const float> bound;
    std::vector<float> joined;
    // Only remembers the vertices and the shader switch; the upload waits for strips, so bind must
    // come first.
    auto bind = [&](std::span<const float> vertices, float pure) {
        bound = vertices;
        setFloat(kIsPure, pure);
    };
    // The strips of one colour in one draw.
    auto strips = [&](Colour colour, std::initializer_list<StripRange> list) {
        const int count = joinTriangleStrips(bound, 3, list, joined);
        if (count == 0) return;
        // Three floats a vertex: two for the position and one for the ratio.
        setVetextAttribPointer("landmark", "ratio", joined.data(), 2, 1, static_cast<int>(joined.size()));
        setVec4(kColor, colour.r, colour.g, colour.b, colour.a);
        applyUniforms();
        glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
    };

    for (size_t slot = 0; slot < mesh.faceCount; ++slot) {
        const int flags = mesh.slotFlags(slot);
        if (flags & kMaskFace) {
            bind(mesh.faceSlot(slot), 1.0f);
            // Each pair is a first vertex and a count: {103, 17} covers vertices 103 to 119.
            strips(kSkin, {{0, 33}, {103, 17}, {51, 12}});
            strips(kFeature, {{33, 9}, {42, 9}, {79, 12}, {91, 12}});
            // The eyes are drawn either way; the flag changes just their colour.
            strips(flags & kMaskBrightenEye ? kBrightEye : kFeature, {{63, 8}, {71, 8}});
        }
        if (flags & kMaskEyePouch) {
            bind(mesh.eyePouchSlot(slot), 0.0f);
            strips(kEyePouch, {{0, 11}, {11, 11}});
        }
        if (flags & kMaskWhitenTeeth) {
            bind(mesh.teethSlot(slot), 1.0f);
            strips(kTeeth, {{0, 8}});
        }
    }
    glBindVertexArray(0);
}

}  // namespace qel::video
