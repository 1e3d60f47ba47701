#include "gpu_implement/gl/base/triangle_strips.h"

namespace qel::video {

int joinTriangleStrips(std::span<const float> vertices, int floatsPerVertex, std::span<const StripRange> strips,
                       std::vector<float>& out) {
    out.clear();
    if (floatsPerVertex <= 0) return 0;
    const size_t stride = static_cast<size_t>(floatsPerVertex);
    const size_t available = vertices.size() / stride;
    int count = 0;
    auto append = [&](size_t vertex) {
        out.insert(out.end(), vertices.begin() + static_cast<std::ptrdiff_t>(vertex * stride),
                   vertices.begin() + static_cast<std::ptrdiff_t>((vertex + 1) * stride));
        ++count;
    };
    size_t last = 0;
    for (const StripRange& strip : strips) {
        if (strip.first < 0 || strip.count <= 0) continue;
        const size_t first = static_cast<size_t>(strip.first);
        const size_t end = first + static_cast<size_t>(strip.count);
        if (end > available) continue;
        if (count > 0) {
            // The last vertex again (twice after an odd count, so that the next
            // strip starts on an even place), then the next strip's first.
            append(last);
            if (count % 2 == 0) append(last);
            append(first);
        }
        for (size_t v = first; v < end; ++v) append(v);
        last = end - 1;
    }
    return count;
}

}  // namespace qel::video
