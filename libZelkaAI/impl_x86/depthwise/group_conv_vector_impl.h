// Body of the grouped convolution kernels, included once per instruction set
// by group_conv_sse.cpp and group_conv_avx2.cpp with ZAI_DEPTHWISE_TARGET
// defined; I is DepthwiseSse or DepthwiseAvx2. Output-channel blocks (four
// columns per tile, input values broadcast) and W-lane input-channel vectors
// (eight columns per tile).

#include "impl_x86/depthwise/depthwise_kernels.h"
#include "impl_x86/depthwise/depthwise_vector_isa.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// Same operand order as the vector max/min, so a zero of either sign maps alike.
inline float activateScalar(float v, const FusedActivation* act) {
  // A NaN fails v > 0, so cases 1 and 2 turn it into 0 before any upper bound is applied.
  switch (act->kind) {
    case 1:
      return v > 0.0f ? v : 0.0f;
    case 2: {
      const float m = v > 0.0f ? v : 0.0f;
      return m < act->boundedReluMax ? m : act->boundedReluMax;
    }
    case 6:
      // With leakySlope 0.1, -2 becomes 0 + 0.1 * -2 = -0.2, while 3 stays 3 + 0.1 * 0 = 3.
      return (v > 0.0f ? v : 0.0f) + act->leakySlope * (v < 0.0f ? v : 0.0f);
    default:
      return v;
  }
}

// T columns starting at x (T = 4 for tiles, 1 for the column routine) of every
// output-channel block; kx in [kx0, kx1).
template <class I, int NV, int T>
ZAI_DEPTHWISE_TARGET void ocColumns(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t ky0, int32_t ky1,
                                    int32_t kx0, int32_t kx1, const float* bias, const FusedActivation* act) {
  // A block is NV registers of W lanes: W = 8 and NV = 2 give B = 16. ocpg has to be a multiple of
  // B, because only whole blocks are computed per group and k0 / B below must be exact.
  constexpr int32_t B = I::W * NV;
  const int32_t ocpg = a.outC / a.group;
  const int32_t icpg = a.inC / a.group;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  // Negative where the window begins in the left padding; kx0 must then skip to the first cell
  // inside the row. The T columns share one kx range, so it has to be valid for each of them.
  const int32_t ix0 = x * a.strideW - a.padLeft;
  const int64_t blockFloats = static_cast<int64_t>(B) * a.kernelH * a.kernelW * icpg;
  float* out = a.output + (static_cast<int64_t>(oy) * a.outW + x) * a.outC;
  for (int32_t g = 0; g < a.group; ++g) {
    for (int32_t b = 0; b < ocpg / B; ++b) {
      const int32_t k0 = g * ocpg + b * B;
      // Weights are packed as block, ky, kx, input channel, then B output channels. With ocpg = 16
      // and B = 8, g = 1 and b = 1 give k0 = 24, so the data starts at 3 * blockFloats.
      const float* wBlock = a.weight + (k0 / B) * blockFloats;
      typename I::T acc[T][NV];
      for (int v = 0; v < NV; ++v) {
        // The bias seeds the sums, so an empty window range still hands the bias to storeTile.
        const typename I::T bv = bias ? I::load(bias + k0 + I::W * v) : I::zero();
        for (int j = 0; j < T; ++j) acc[j][v] = bv;
      }
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const int64_t iy = iy0 + ky * a.dilationH;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* in = a.input + (iy * a.inW + ix0 + kx * a.dilationW) * a.inC + static_cast<int64_t>(g) * icpg;
          const float* w = wBlock + static_cast<int64_t>(ky * a.kernelW + kx) * icpg * B;
          for (int32_t c = 0; c < icpg; ++c) {
            typename I::T wv[NV];
            for (int v = 0; v < NV; ++v) wv[v] = I::load(w + c * B + I::W * v);
            for (int j = 0; j < T; ++j) {
              // Column j meets the same kernel cell strideW pixels further on, so the weights in
              // wv are loaded once and reused for the T columns.
              const typename I::T iv = I::set1(in[static_cast<int64_t>(j) * a.strideW * a.inC + c]);
              for (int v = 0; v < NV; ++v) acc[j][v] = I::madd(iv, wv[v], acc[j][v]);
            }
          }
        }
      }
      float* dst[T];
      for (int j = 0; j < T; ++j) dst[j] = out + static_cast<int64_t>(j) * a.outC + k0;
      I::template storeTile<T, NV>(a, act, acc, dst);
    }
  }
}

// Walks x to xEnd one column at a time and leaves it there for the caller to go on from. The kx
// range is worked out afresh for each column, which lets it take windows that hang over an edge of
// the row.
template <class I, int NV>
ZAI_DEPTHWISE_TARGET void ocRoutine(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                                    const FusedActivation* act) {
  const int32_t iy0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1;
  windowRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
  for (; x < xEnd; ++x) {
    int32_t kx0, kx1;
    windowRange(x * a.strideW - a.padLeft, a.inW, a.kernelW, a.dilationW, kx0, kx1);
    ocColumns<I, NV, 1>(a, x, oy, ky0, ky1, kx0, kx1, bias, act);
  }
}

// T columns of every output channel, W input channels per step, reduced as
// lane 0 + bias + lane 1 + ... + lane W - 1.
template <class I, int T>
ZAI_DEPTHWISE_TARGET void icColumns(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t ky0, int32_t ky1,
                                    int32_t kx0, int32_t kx1, const float* bias, const FusedActivation* act) {
  const int32_t ocpg = a.outC / a.group;
  const int32_t icpg = a.inC / a.group;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  const int64_t colStep = static_cast<int64_t>(a.strideW) * a.inC;
  float* out = a.output + (static_cast<int64_t>(oy) * a.outW + x) * a.outC;
  for (int32_t g = 0; g < a.group; ++g) {
    for (int32_t o = 0; o < ocpg; ++o) {
      const int32_t k = g * ocpg + o;
      typename I::T acc[T];
      for (int j = 0; j < T; ++j) acc[j] = I::zero();
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const int64_t iy = iy0 + ky * a.dilationH;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* in = a.input + (iy * a.inW + ix0 + kx * a.dilationW) * a.inC + static_cast<int64_t>(g) * icpg;
          const float* w = a.weight + ((static_cast<int64_t>(k) * a.kernelH + ky) * a.kernelW + kx) * icpg;
          // Each step loads W floats, so icpg has to be a multiple of W; otherwise the last load
          // would run past this group's channels and mix in foreign values.
          for (int32_t c = 0; c < icpg; c += I::W) {
            const typename I::T wv = I::load(w + c);
            for (int j = 0; j < T; ++j) acc[j] = I::madd(I::load(in + j * colStep + c), wv, acc[j]);
          }
        }
      }
      const float b = bias ? bias[k] : 0.0f;
      for (int j = 0; j < T; ++j) {
        alignas(32) float l[I::W];
        I::store(l, acc[j]);
        // Float addition depends on order, so this sequence is part of the result. Lanes 1, 2, 3,
        // 4 with bias 10 run through 11, 13, 16 and 20.
        float v = l[0] + b;
        for (int i = 1; i < I::W; ++i) v = v + l[i];
        out[static_cast<int64_t>(j) * a.outC + k] = act ? activateScalar(v, act) : v;
      }
    }
  }
}

// Single-column counterpart of the tile call in runIc: it advances the caller's x to xEnd and
// clips the kernel columns separately at each position.
template <class I>
ZAI_DEPTHWISE_TARGET void icRoutine(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                                    const FusedActivation* act) {
  const int32_t iy0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1;
  windowRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
  for (; x < xEnd; ++x) {
    int32_t kx0, kx1;
    windowRange(x * a.strideW - a.padLeft, a.inW, a.kernelW, a.dilationW, kx0, kx1);
    icColumns<I, 1>(a, x, oy, ky0, ky1, kx0, kx1, bias, act);
  }
}

// Every output row: clipped columns through the column routine, interior
// tiles of T columns through the tile routine.
template <int T, class Columns, class Tile>
ZAI_DEPTHWISE_TARGET bool runRows(const DepthwiseArgs& a, Columns columns, Tile tile) {
  // Leaves before the column kernels divide outC and inC by group.
  if (a.group < 1) return true;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    windowRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
    int32_t left, tileEnd;
    rowSplit(a, T, left, tileEnd);
    // x carries the position from stage to stage, so the three steps must stay in this order. With
    // left = 1, tileEnd = 9, T = 4 and outW = 11, column 0 goes through columns, tiles start at 1
    // and 5, and columns finishes 9 and 10.
    int32_t x = 0;
    columns(x, left, oy);
    for (; x < tileEnd; x += T) tile(x, oy, ky0, ky1);
    columns(x, a.outW, oy);
  }
  return true;
}

template <class I, int NV>
ZAI_DEPTHWISE_TARGET bool runOc(const DepthwiseArgs& a) {
  return runRows<4>(
      a, [&](int32_t& x, int32_t end, int32_t oy) { ocRoutine<I, NV>(a, x, end, oy, a.bias, a.act); },
      [&](int32_t x, int32_t oy, int32_t ky0, int32_t ky1) {
        // The full 0..kernelW range is passed, so tiles may only lie where all four windows fit
        // the row horizontally. Vertical clipping still arrives through ky0 and ky1.
        ocColumns<I, NV, 4>(a, x, oy, ky0, ky1, 0, a.kernelW, a.bias, a.act);
      });
}

// Eight columns per tile whatever the lane count.
template <class I>
ZAI_DEPTHWISE_TARGET bool runIc(const DepthwiseArgs& a) {
  return runRows<8>(
      a, [&](int32_t& x, int32_t end, int32_t oy) { icRoutine<I>(a, x, end, oy, a.bias, a.act); },
      [&](int32_t x, int32_t oy, int32_t ky0, int32_t ky1) {
        icColumns<I, 8>(a, x, oy, ky0, ky1, 0, a.kernelW, a.bias, a.act);
      });
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
