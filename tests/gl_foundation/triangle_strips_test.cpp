#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_implement/gl/base/triangle_strips.h"

namespace qel::video {
namespace {

using Triangle = std::array<float, 3>;  // the first value of each vertex, in drawing order

// The triangles a strip draws, each turned to the winding of the first, the
// ones of no area (a vertex twice) left out.
std::vector<Triangle> triangles(const std::vector<float>& vertices, int stride, int first, int count) {
    std::vector<Triangle> out;
    for (int i = first; i + 2 < first + count; ++i) {
        const float a = vertices[static_cast<size_t>(i * stride)];
        const float b = vertices[static_cast<size_t>((i + 1) * stride)];
        const float c = vertices[static_cast<size_t>((i + 2) * stride)];
        if (a == b || b == c || a == c) continue;
        out.push_back((i - first) % 2 == 0 ? Triangle{a, b, c} : Triangle{b, a, c});
    }
    return out;
}

TEST(TriangleStrips, JoinedStripDrawsTheStripsTrianglesInOrderWithTheirWinding) {
    // Vertices of three floats, the first unique; strips of odd and even counts.
    std::vector<float> vertices;
    for (int i = 0; i < 40; ++i) vertices.insert(vertices.end(), {static_cast<float>(i), 0.5f, 1.f + i});
    const std::vector<StripRange> cases[] = {
        {{0, 5}, {10, 4}},
        {{0, 4}, {10, 5}, {20, 3}},
        {{3, 7}, {30, 8}},
        {{12, 6}},
    };
    for (const std::vector<StripRange>& strips : cases) {
        std::vector<float> joined;
        const int count = joinTriangleStrips(vertices, 3, strips, joined);
        ASSERT_EQ(joined.size(), static_cast<size_t>(count) * 3);
        std::vector<Triangle> expected;
        for (const StripRange& s : strips) {
            const std::vector<Triangle> own = triangles(vertices, 3, s.first, s.count);
            expected.insert(expected.end(), own.begin(), own.end());
        }
        EXPECT_EQ(triangles(joined, 3, 0, count), expected) << strips.size() << " strips from " << strips[0].first;
        // Every vertex keeps its other values.
        for (int v = 0; v < count; ++v) {
            const size_t i = static_cast<size_t>(v) * 3;
            EXPECT_EQ(joined[i + 2], joined[i] + 1.f);
        }
    }
}

TEST(TriangleStrips, StripsOutsideTheListAreLeftOut) {
    const std::vector<float> vertices(8 * 2, 0.f);
    std::vector<float> joined;
    const StripRange strips[] = {{0, 4}, {6, 4}, {-1, 3}};
    EXPECT_EQ(joinTriangleStrips(vertices, 2, strips, joined), 4);
    EXPECT_EQ(joinTriangleStrips(vertices, 0, strips, joined), 0);
}

}  // namespace
}  // namespace qel::video
