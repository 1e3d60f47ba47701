/*
 * Pools one image with plain loops, as maximum or average, and honours dilation. Each output
 * position first gets the range of kernel cells that fall inside the input, and then each channel
 * is reduced over that range alone, so padding never contributes a value.
 */
#include <algorithm>

#include "impl_x86/pooling/pool_kernels.h"

namespace ZAI_NS {
namespace ref {

bool poolScalar(const PoolGeometry& g, const float* in, float* out, bool average) {
    const int32_t dh = g.dilationH, dw = g.dilationW, C = g.outC;
    for (int32_t oy = 0; oy < g.outH; ++oy) {
        const int32_t iy0 = oy * g.strideH - g.padTop;
        // Rounds -iy0 / dh up: with iy0 = -3 and dh = 2 it gives 2, as ky = 1 would still be row
        // -1 and ky = 2 is row 1.
        const int32_t kyS = std::max(0, (dh - iy0 - 1) / dh);
        // A window wholly in the padding has an empty range, not a negative one.
        const int32_t kyE = std::max(kyS, std::min(g.kernelH, (g.inH - 1 + dh - iy0) / dh));
        for (int32_t ox = 0; ox < g.outW; ++ox) {
            const int32_t ix0 = ox * g.strideW - g.padLeft;
            const int32_t kxS = std::max(0, (dw - ix0 - 1) / dw);
            const int32_t kxE = std::max(kxS, std::min(g.kernelW, (g.inW - 1 + dw - ix0) / dw));
            float* o = out + (static_cast<int64_t>(oy) * g.outW + ox) * C;
            // The average counts covered cells only: a 3x3 window with four cells inside uses 1/4,
            // not 1/9.
            const float inv = 1.0f / static_cast<float>((kyE - kyS) * (kxE - kxS));
            for (int32_t c = 0; c < C; ++c) {
                float acc = average ? 0.0f : kPoolMaxStart;
                for (int32_t ky = kyS; ky < kyE; ++ky) {
                    const int32_t iy = iy0 + ky * dh;
                    for (int32_t kx = kxS; kx < kxE; ++kx) {
                        const float v = in[(static_cast<int64_t>(iy) * g.inW + ix0 + kx * dw) * g.inC + c];
                        acc = average ? acc + v : (acc > v ? acc : v);
                    }
                }
                o[c] = average ? acc * inv : acc;
            }
        }
    }
    return true;
}

}  // namespace ref
}  // namespace ZAI_NS
