// Body of the vectorised pooling kernels, included once per instruction set
// by pool_sse.cpp and pool_avx.cpp with ZAI_POOL_TARGET and the vector type
// defined. A block is R registers of V::W lanes.

#include <algorithm>
#include <cstdint>

#include "impl_x86/pooling/pool_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// Running maximum or sum for B = V::W * R neighbouring channels of one output pixel. The pointers
// passed in address the block's first channel, and each call touches B consecutive floats from
// there.
template <class V, int R>
struct Block {
    typename V::T r[R];
    ZAI_POOL_TARGET static inline Block set(float x) {
        Block b;
        for (int i = 0; i < R; ++i) b.r[i] = V::set1(x);
        return b;
    }
    ZAI_POOL_TARGET inline void max(const float* p) {
        for (int i = 0; i < R; ++i) r[i] = V::max(r[i], V::load(p + i * V::W));
    }
    ZAI_POOL_TARGET inline void add(const float* p) {
        for (int i = 0; i < R; ++i) r[i] = V::add(r[i], V::load(p + i * V::W));
    }
    // The pooling loops pass the template constant Avg here, so the branch can be folded away once
    // this is inlined.
    ZAI_POOL_TARGET inline void take(const float* p, bool average) {
        if (average)
            add(p);
        else
            max(p);
    }
    // inv matters only when averaging; a maximum is written as it stands.
    ZAI_POOL_TARGET inline void store(float* p, bool average, float inv) const {
        for (int i = 0; i < R; ++i) V::store(p + i * V::W, average ? V::mul(r[i], V::set1(inv)) : r[i]);
    }
};

// Pools single columns from column up to end and leaves column at end, clipping the window to the
// image on each side. Kernel cells are taken as adjacent, so the geometry must have dilation 1,
// and outC must be a multiple of B because whole blocks are read and written.
template <class V, int R, bool Avg>
ZAI_POOL_TARGET void poolBorder(const PoolGeometry& g, const float* in, float* out, int32_t& column, int32_t end,
                                int32_t row) {
    constexpr int B = V::W * R;
    const int32_t iy0 = row * g.strideH - g.padTop;
    const int32_t kyS = std::max(0, -iy0), kyE = std::max(kyS, std::min(g.kernelH, g.inH - iy0));
    for (; column < end; ++column) {
        const int32_t ix0 = column * g.strideW - g.padLeft;
        // With padLeft = 1 and a kernel of 3, column 0 has ix0 = -1 and keeps kx 1..2 if the row
        // is wide enough. The outer max keeps the range empty when the window misses the row.
        const int32_t kxS = std::max(0, -ix0), kxE = std::max(kxS, std::min(g.inW - ix0, g.kernelW));
        const float inv = 1.0f / static_cast<float>((kxE - kxS) * (kyE - kyS));
        float* o = out + (static_cast<int64_t>(row) * g.outW + column) * g.outC;
        for (int32_t cb = 0; cb < g.outC; cb += B) {
            Block<V, R> acc = Block<V, R>::set(Avg ? 0.0f : kPoolMaxStart);
            for (int32_t ky = kyS; ky < kyE; ++ky)
                for (int32_t kx = kxS; kx < kxE; ++kx)
                    acc.take(in + (static_cast<int64_t>(iy0 + ky) * g.inW + ix0 + kx) * g.inC + cb, Avg);
            acc.store(o + cb, Avg, inv);
        }
    }
}

// Splits each row into a left border, groups of four columns whose windows need no horizontal
// clipping, and a remainder. poolBorder handles both ends; the middle loop clips only vertically.
template <class V, int R, bool Avg>
ZAI_POOL_TARGET bool poolGeneral(const PoolGeometry& g, const float* in, float* out) {
    constexpr int B = V::W * R;
    if (g.outH < 1) return true;
    const int32_t sW = g.strideW;
    // A left border longer than the row is cut at the row's end.
    const int32_t xStart = std::min((g.padLeft - 1 + sW) / sW, g.outW);
    // Takes off the columns that may reach into the right padding, padRight / sW rounded up. With
    // outW = 12, xStart = 1, padRight = 1 and sW = 2, m is 10 and xEnd is 9, so poolBorder gets
    // columns 9..11. padRight must not understate the overhang, since the middle loop does not
    // check the row's end.
    const int32_t m = g.outW - (g.padRight - 1 + sW) / sW - xStart;
    const int32_t xEnd = m > 0 ? xStart + 4 * (m / 4) : xStart;
    for (int32_t oy = 0; oy < g.outH; ++oy) {
        const int32_t iy0 = oy * g.strideH - g.padTop;
        const int32_t kyS = std::max(0, -iy0), kyE = std::max(kyS, std::min(g.kernelH, g.inH - iy0));
        int32_t column = 0;
        poolBorder<V, R, Avg>(g, in, out, column, xStart, oy);
        // Interior windows cover the full kernel width, so one factor serves the whole middle part
        // of the row.
        const float inv = 1.0f / static_cast<float>((kyE - kyS) * g.kernelW);
        for (int32_t ox = xStart; ox < xEnd; ox += 4) {
            const int32_t ix0 = ox * sW - g.padLeft;
            float* o = out + (static_cast<int64_t>(oy) * g.outW + ox) * g.outC;
            for (int32_t cb = 0; cb < g.outC; cb += B) {
                // Four neighbouring output pixels are accumulated together; their windows start sW
                // input pixels apart.
                Block<V, R> a0 = Block<V, R>::set(Avg ? 0.0f : kPoolMaxStart), a1 = a0, a2 = a0, a3 = a0;
                for (int32_t ky = kyS; ky < kyE; ++ky) {
                    const float* rowp = in + static_cast<int64_t>(iy0 + ky) * g.inW * g.inC + cb;
                    for (int32_t kx = 0; kx < g.kernelW; ++kx) {
                        const int64_t x = ix0 + kx;
                        a0.take(rowp + x * g.inC, Avg);
                        a1.take(rowp + (x + sW) * g.inC, Avg);
                        a2.take(rowp + (x + 2 * sW) * g.inC, Avg);
                        a3.take(rowp + (x + 3 * sW) * g.inC, Avg);
                    }
                }
                a0.store(o + cb, Avg, inv);
                a1.store(o + g.outC + cb, Avg, inv);
                a2.store(o + 2 * g.outC + cb, Avg, inv);
                a3.store(o + 3 * g.outC + cb, Avg, inv);
            }
        }
        // Needed because poolBorder left column at xStart; without it the tiled columns would be
        // computed again.
        column = xEnd;
        poolBorder<V, R, Avg>(g, in, out, column, g.outW, oy);
    }
    return true;
}

// Sums each channel over the whole image and scales by 1 / (H * W). C has to be at least B,
// because even the first block writes B floats.
template <class V, int R>
ZAI_POOL_TARGET bool poolGlobalAvg(const PoolGeometry& g, const float* in, float* out) {
    constexpr int B = V::W * R;
    const int32_t H = g.inH, W = g.inW, C = g.outC;
    const float inv = 1.0f / static_cast<float>(H * W);
    if (C < 1) return true;
    for (int32_t c0 = 0; c0 < C; c0 += B) {
        // The last block is moved back to end at C; overlapped channels are
        // written twice with the same values.
        const int32_t s = (c0 + B > C && c0 > 0) ? C - B : c0;
        Block<V, R> acc = Block<V, R>::set(0.0f);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) acc.add(in + (static_cast<int64_t>(y) * W + x) * g.inC + s);
        acc.store(out + s, true, inv);
    }
    return true;
}

// Computes tiles of 2 x 4 output pixels, each from 5 x 9 input cells: two 3-wide windows at stride
// 2 span 5 rows, four span 9 columns. Neighbouring windows share a row or column of cells, which
// is fed to each of them.
template <class V, int R>
ZAI_POOL_TARGET bool poolMax3x3s2(const PoolGeometry& g, const float* in, float* out) {
    constexpr int B = V::W * R;
    const int32_t Hout = g.outH, Wout = g.outW, C = g.outC;
    if (Hout < 1) return true;
    for (int32_t ty = 0; ty < Hout; ty += 2) {
        // An incomplete last tile is moved back to end at the edge: with Hout = 5, ty = 4 becomes
        // oy = 3 and row 3 is stored again with equal values. This is why at least 2 rows and 4
        // columns are required.
        const int32_t oy = (ty + 2 > Hout && ty > 0) ? Hout - 2 : ty;
        const int32_t iy0 = oy * g.strideH - g.padTop;
        const bool skipTop = oy == 0;
        // Tile row 4 is input row 2 * oy - 1 + 4, which equals (oy + 1) * 2 + 1. With inH = 11 and
        // oy = 4 that is row 11, just past the image, so it is skipped. skipRight applies the same
        // test to tile column 8.
        const bool skipBottom = !((oy + 1) * g.strideH + 1 < g.inH);
        for (int32_t tx = 0; tx < Wout; tx += 4) {
            const int32_t ox = (tx + 4 > Wout && tx > 0) ? Wout - 4 : tx;
            const int32_t ix0 = ox * g.strideW - g.padLeft;
            const bool skipLeft = ox == 0;
            const bool skipRight = !((ox + 3) * g.strideW + 1 < g.inW);
            for (int32_t cb = 0; cb < C; cb += B) {
                Block<V, R> acc[2][4];
                for (auto& rr : acc)
                    for (auto& a : rr) a = Block<V, R>::set(kPoolMaxStart);
                for (int32_t by = 0; by < 5; ++by) {
                    if ((by == 0 && skipTop) || (by == 4 && skipBottom)) continue;
                    const float* rowp = in + static_cast<int64_t>(iy0 + by) * g.inW * g.inC + cb;
                    for (int32_t bx = 0; bx < 9; ++bx) {
                        if ((bx == 0 && skipLeft) || (bx == 8 && skipRight)) continue;
                        const float* cell = rowp + static_cast<int64_t>(ix0 + bx) * g.inC;
                        for (int r = 0; r < 2; ++r) {
                            // Output row r covers tile rows 2r..2r+2, so row 2 feeds both; columns
                            // work alike, with bx = 4 feeding j = 1 and j = 2.
                            if (by < 2 * r || by > 2 * r + 2) continue;
                            for (int j = 0; j < 4; ++j)
                                if (bx >= 2 * j && bx <= 2 * j + 2) acc[r][j].max(cell);
                        }
                    }
                }
                for (int r = 0; r < 2; ++r)
                    for (int j = 0; j < 4; ++j)
                        acc[r][j].store(out + (static_cast<int64_t>(oy + r) * Wout + ox + j) * C + cb, false, 1.0f);
            }
        }
    }
    return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
