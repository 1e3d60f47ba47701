/*
 * Keeps its own copy of the points and draws them in one call, with the dot size taken from the
 * target's smaller side. A 720 x 1280 target gets dots of 2, a 1080 x 1920 one dots of 3.
 */
#include "gpu_implement/gl/program/gpu_draw_point_program.h"

#include <algorithm>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/program/world_matrix.h"

namespace qel::video {
namespace {
constexpr int kLargeDotsFromSide = 721;
constexpr float kSmallDot = 2.0f;
constexpr float kLargeDot = 3.0f;
}  // namespace

GPUDrawPointProgram::GPUDrawPointProgram()
    : GLProgram(vp_shader_draw_point_vert_begin, vp_shader_draw_point_frag_begin, kUniforms) {}

void GPUDrawPointProgram::setPoints(std::span<const Point> list, float r, float g, float b) {
    points.assign(list.begin(), list.end());
    color[0] = r;
    color[1] = g;
    color[2] = b;
}

void GPUDrawPointProgram::setSize(int width, int height) {
    pointSize = std::min(width, height) < kLargeDotsFromSide ? kSmallDot : kLargeDot;
}

void GPUDrawPointProgram::setVertexAttributes() {
    // Uploads the points as one flat run of floats, so 3 points give 6 values; front() needs a
    // non-empty list, which draw() checks first.
    setVetextAttribPointer("a_position", &points.front().x, static_cast<int>(2 * points.size()));
}

void GPUDrawPointProgram::draw() {
    if (points.empty()) return;
    setFloat(kPointSize, pointSize);
    setVec3(kColor, color[0], color[1], color[2]);
    setMat4(kWorld, kIdentityWorld);
    applyUniforms();
    setVertexAttributes();
    // Desktop GL ignores the size written by the vertex shader unless this is on.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size()));
    glBindVertexArray(0);
    glDisable(GL_PROGRAM_POINT_SIZE);
}

}  // namespace qel::video
