#pragma once

#include <span>
#include <vector>

namespace qel::video {

struct StripRange {
    int first;
    int count;
};

// Several triangle strips of one vertex list as one strip, joined by triangles
// of no area: one draw in place of one per strip, covering the same pixels in
// the same order. Each strip keeps the winding it had on its own. Returns the
// vertex count written to `out`.
int joinTriangleStrips(std::span<const float> vertices, int floatsPerVertex, std::span<const StripRange> strips,
                       std::vector<float>& out);

}  // namespace qel::video
