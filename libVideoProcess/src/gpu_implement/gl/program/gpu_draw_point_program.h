#pragma once

#include <span>
#include <type_traits>
#include <vector>

#include "gpu_implement/gl/base/gl_program.h"

namespace qel::video {

// Draws a list of points as square dots of one colour over whatever the bound
// framebuffer holds: no clear, blending untouched.
class GPUDrawPointProgram : public GLProgram {
public:
    // A position as a fraction of the target's width and height, from its
    // first column and row.
    struct Point {
        float x;
        float y;
    };
    static_assert(sizeof(Point) == 2 * sizeof(float) && std::is_standard_layout_v<Point>);

    enum : int { kPointSize, kColor, kWorld };
    static constexpr UniformSpec kUniforms[] = {
        {"pointSize", UniformKind::kFloat}, {"a_color", UniformKind::kVec3}, {"World", UniformKind::kMat4}};

    GPUDrawPointProgram();

    void setPoints(std::span<const Point> list, float r, float g, float b);
    // Larger dots from 721 pixels on the smaller side.
    void setSize(int width, int height);
    void setVertexAttributes() override;
    // Does nothing, GL state included, without points.
    void draw() override;

    std::vector<Point> points;
    float color[3] = {0.f, 0.f, 0.f};
    float pointSize = 2.0f;
};

}  // namespace qel::video
