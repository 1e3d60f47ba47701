#pragma once
// The geometry of a sliding window (convolution, depthwise, pooling) as a
// layer record holds it: params[0..9] are kernel width and height, pads left,
// right, top and bottom, strides across and down, dilations across and down.
// Dilations below 1 read as 1.

#include <cstdint>
#include <cstdlib>

#include "core/layer_desc.h"

namespace ZAI_NS {

struct WindowGeometry {
    int32_t kernelW = 1;
    int32_t kernelH = 1;
    int32_t padLeft = 0;
    int32_t padRight = 0;
    int32_t padTop = 0;
    int32_t padBottom = 0;
    int32_t strideW = 1;
    int32_t strideH = 1;
    int32_t dilationW = 1;
    int32_t dilationH = 1;
};

inline WindowGeometry windowGeometryOf(const LayerDesc& desc) {
    const int32_t* p = desc.params;
    WindowGeometry g;
    g.kernelW = p[0];
    g.kernelH = p[1];
    g.padLeft = p[2];
    g.padRight = p[3];
    g.padTop = p[4];
    g.padBottom = p[5];
    g.strideW = p[6];
    g.strideH = p[7];
    g.dilationW = p[8] < 1 ? 1 : p[8];
    g.dilationH = p[9] < 1 ? 1 : p[9];
    return g;
}

// Every index a kernel forms along one axis, o * stride - pad + k * dilation,
// and the tap-range and edge arithmetic (which add the dilation, even on a
// one-tap axis, and the stride to a pad) stay in 32 bits when this holds.
inline bool windowAxisFitsInt32(int64_t extent, int64_t padA, int64_t padB, int64_t kernel, int64_t dilation,
                                int64_t stride) {
    const int64_t window = (kernel - 1) * dilation + 1 + dilation + stride;
    return extent + 2 * (std::abs(padA) + std::abs(padB)) + window <= INT32_MAX;
}

}  // namespace ZAI_NS
