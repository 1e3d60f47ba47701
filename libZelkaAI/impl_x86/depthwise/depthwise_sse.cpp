// SSE depthwise kernels: 3x3 stride-1 and general-geometry skeletons with
// channel blocks of 4, 8 and 12, and their per-pixel column routines.
// Multiply and add are separate operations (two roundings per tap); every
// output is its bias plus the taps in ky, kx order.

#include "impl_x86/depthwise/depthwise_kernels.h"

#include <immintrin.h>

#include <cstring>

namespace ZAI_NS {
namespace x86 {
namespace {

// Loads lanes [0, n) of a 4-float group, zero beyond; n may exceed 4.
inline __m128 loadPartial(const float* p, int32_t n) {
  if (n >= 4) return _mm_loadu_ps(p);
  alignas(16) float t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < n; ++i) t[i] = p[i];
  return _mm_load_ps(t);
}

inline __m128 activate(__m128 v, const FusedActivation* act) {
  const __m128 zero = _mm_setzero_ps();
  switch (act->kind) {
    case 1:
      return _mm_max_ps(v, zero);
    case 2:
      return _mm_min_ps(_mm_max_ps(v, zero), _mm_set1_ps(act->boundedReluMax));
    case 6:
      return _mm_add_ps(_mm_max_ps(v, zero), _mm_mul_ps(_mm_set1_ps(act->leakySlope), _mm_min_ps(v, zero)));
    default:
      return v;
  }
}

// First channel of the block that starts at c: the last block of a channel
// count that is not a multiple of the block is moved back to end at C, as the
// packed weights are.
inline int32_t blockStart(int32_t c, int32_t block, int32_t channels) {
  return (c > 0 && c + block > channels) ? channels - block : c;
}

// One output pixel per step, window clipped on both axes. kNarrow: C is below
// the block, so every access is limited to the C channels of a pixel.
template <int NV, bool kNarrow>
void columns(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
             const FusedActivation* act, float* scratch) {
  constexpr int32_t B = 4 * NV;
  const int32_t C = a.outC;
  const int32_t taps = a.kernelH * a.kernelW;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1;
  windowRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
  for (; x < xEnd; ++x) {
    const int32_t ix0 = x * a.strideW - a.padLeft;
    int32_t kx0, kx1;
    windowRange(ix0, a.inW, a.kernelW, 1, kx0, kx1);
    float* outPixel = a.output + (static_cast<int64_t>(oy) * a.outW + x) * C;
    for (int32_t c = 0; c < C; c += B) {
      const int32_t cp = kNarrow ? 0 : blockStart(c, B, C);
      const float* w = a.weight + static_cast<int64_t>(c / B) * taps * B;
      __m128 acc[NV];
      for (int v = 0; v < NV; ++v) {
        if (bias == nullptr)
          acc[v] = _mm_setzero_ps();
        else
          acc[v] = kNarrow ? loadPartial(bias + 4 * v, C - 4 * v) : _mm_loadu_ps(bias + cp + 4 * v);
      }
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * C + cp;
        const float* wr = w + ky * a.kernelW * B;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* ip = row + static_cast<int64_t>(kx) * C;
          for (int v = 0; v < NV; ++v) {
            const __m128 in = kNarrow ? loadPartial(ip + 4 * v, C - 4 * v) : _mm_loadu_ps(ip + 4 * v);
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(_mm_loadu_ps(wr + kx * B + 4 * v), in));
          }
        }
      }
      if (act != nullptr)
        for (int v = 0; v < NV; ++v) acc[v] = activate(acc[v], act);
      if (kNarrow) {
        for (int v = 0; v < NV; ++v) _mm_storeu_ps(scratch + 4 * v, acc[v]);
        std::memcpy(outPixel, scratch, sizeof(float) * static_cast<size_t>(C));
      } else {
        for (int v = 0; v < NV; ++v) _mm_storeu_ps(outPixel + cp + 4 * v, acc[v]);
      }
    }
  }
}

template <int NV>
void storeTile(const DepthwiseArgs& a, __m128 (&acc)[4][NV], float* out, const FusedActivation* act) {
  const int64_t C = a.outC;
  if (act != nullptr)
    for (int p = 0; p < 4; ++p)
      for (int v = 0; v < NV; ++v) acc[p][v] = activate(acc[p][v], act);
  for (int p = 0; p < 4; ++p)
    for (int v = 0; v < NV; ++v) _mm_storeu_ps(out + p * C + 4 * v, acc[p][v]);
}

// Four pixels of a 3x3 stride-1 row: six input vectors per kernel row serve
// the twelve multiply-adds of each vector lane group.
template <int NV>
void tile3x3s1(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0, int32_t ky1) {
  constexpr int32_t B = 4 * NV;
  const int32_t C = a.outC;
  const int64_t sC = C;
  const int32_t ix0 = x - a.padLeft;
  for (int32_t c = 0; c < C; c += B) {
    const int32_t cp = blockStart(c, B, C);
    const float* w = a.weight + static_cast<int64_t>(c / B) * a.kernelH * 3 * B;
    __m128 acc[4][NV];
    for (int v = 0; v < NV; ++v) {
      const __m128 b = a.bias ? _mm_loadu_ps(a.bias + cp + 4 * v) : _mm_setzero_ps();
      for (int p = 0; p < 4; ++p) acc[p][v] = b;
    }
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * sC + cp;
      const float* wr = w + ky * 3 * B;
      for (int v = 0; v < NV; ++v) {
        const __m128 i0 = _mm_loadu_ps(row + 4 * v);
        const __m128 i1 = _mm_loadu_ps(row + sC + 4 * v);
        const __m128 i2 = _mm_loadu_ps(row + 2 * sC + 4 * v);
        const __m128 i3 = _mm_loadu_ps(row + 3 * sC + 4 * v);
        const __m128 i4 = _mm_loadu_ps(row + 4 * sC + 4 * v);
        const __m128 i5 = _mm_loadu_ps(row + 5 * sC + 4 * v);
        const __m128 w0 = _mm_loadu_ps(wr + 4 * v);
        const __m128 w1 = _mm_loadu_ps(wr + B + 4 * v);
        const __m128 w2 = _mm_loadu_ps(wr + 2 * B + 4 * v);
        acc[0][v] = _mm_add_ps(acc[0][v], _mm_mul_ps(w0, i0));
        acc[1][v] = _mm_add_ps(acc[1][v], _mm_mul_ps(w0, i1));
        acc[2][v] = _mm_add_ps(acc[2][v], _mm_mul_ps(w0, i2));
        acc[3][v] = _mm_add_ps(acc[3][v], _mm_mul_ps(w0, i3));
        acc[0][v] = _mm_add_ps(acc[0][v], _mm_mul_ps(w1, i1));
        acc[1][v] = _mm_add_ps(acc[1][v], _mm_mul_ps(w1, i2));
        acc[2][v] = _mm_add_ps(acc[2][v], _mm_mul_ps(w1, i3));
        acc[3][v] = _mm_add_ps(acc[3][v], _mm_mul_ps(w1, i4));
        acc[0][v] = _mm_add_ps(acc[0][v], _mm_mul_ps(w2, i2));
        acc[1][v] = _mm_add_ps(acc[1][v], _mm_mul_ps(w2, i3));
        acc[2][v] = _mm_add_ps(acc[2][v], _mm_mul_ps(w2, i4));
        acc[3][v] = _mm_add_ps(acc[3][v], _mm_mul_ps(w2, i5));
      }
    }
    storeTile<NV>(a, acc, a.output + (static_cast<int64_t>(oy) * a.outW + x) * sC + cp, a.act);
  }
}

// Four pixels of any unclipped window at any stride (C a multiple of the block).
template <int NV>
void tileGeneral(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0, int32_t ky1) {
  constexpr int32_t B = 4 * NV;
  const int32_t C = a.outC;
  const int64_t sC = C;
  const int32_t kW = a.kernelW;
  const int64_t step = static_cast<int64_t>(a.strideW) * sC;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  for (int32_t c = 0; c < C; c += B) {
    const int32_t cp = blockStart(c, B, C);
    const float* w = a.weight + static_cast<int64_t>(c / B) * a.kernelH * kW * B;
    __m128 acc[4][NV];
    for (int v = 0; v < NV; ++v) {
      const __m128 b = a.bias ? _mm_loadu_ps(a.bias + cp + 4 * v) : _mm_setzero_ps();
      for (int p = 0; p < 4; ++p) acc[p][v] = b;
    }
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * sC + cp;
      const float* wr = w + ky * kW * B;
      for (int32_t kx = 0; kx < kW; ++kx) {
        const float* ip = row + kx * sC;
        for (int v = 0; v < NV; ++v) {
          const __m128 wv = _mm_loadu_ps(wr + kx * B + 4 * v);
          for (int p = 0; p < 4; ++p)
            acc[p][v] = _mm_add_ps(acc[p][v], _mm_mul_ps(wv, _mm_loadu_ps(ip + p * step + 4 * v)));
        }
      }
    }
    storeTile<NV>(a, acc, a.output + (static_cast<int64_t>(oy) * a.outW + x) * sC + cp, a.act);
  }
}

template <int NV, bool k3x3s1>
bool run(const DepthwiseArgs& a) {
  constexpr int32_t B = 4 * NV;
  if (a.outC <= 0) return true;
  alignas(64) float scratch[B];
  const bool narrow = a.outC < B;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    windowRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
    int32_t x = 0;
    if (narrow) {
      // Whole-block tiles would read and write past the C channels of a pixel.
      columns<NV, true>(a, x, a.outW, oy, a.bias, a.act, scratch);
      continue;
    }
    int32_t left, tileEnd;
    rowSplit(a, 4, left, tileEnd);
    columns<NV, false>(a, x, left, oy, a.bias, a.act, scratch);
    for (; x < tileEnd; x += 4) {
      if (k3x3s1)
        tile3x3s1<NV>(a, x, oy, iy0, ky0, ky1);
      else
        tileGeneral<NV>(a, x, oy, iy0, ky0, ky1);
    }
    columns<NV, false>(a, x, a.outW, oy, a.bias, a.act, scratch);
  }
  return true;
}

template <int NV>
void columnsEntry(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                  const FusedActivation* act, float* scratch) {
  alignas(64) float local[4 * NV];
  if (scratch == nullptr) scratch = local;
  if (a.outC < 4 * NV)
    columns<NV, true>(a, x, xEnd, oy, bias, act, scratch);
  else
    columns<NV, false>(a, x, xEnd, oy, bias, act, scratch);
}

}  // namespace

bool depthwiseKernel3x3s1C4Sse(const DepthwiseArgs& a) { return run<1, true>(a); }
bool depthwiseKernel3x3s1C8Sse(const DepthwiseArgs& a) { return run<2, true>(a); }
bool depthwiseKernel3x3s1C12Sse(const DepthwiseArgs& a) { return run<3, true>(a); }
bool depthwiseKernelGeneralC4Sse(const DepthwiseArgs& a) { return run<1, false>(a); }
bool depthwiseKernelGeneralC8Sse(const DepthwiseArgs& a) { return run<2, false>(a); }
bool depthwiseKernelGeneralC12Sse(const DepthwiseArgs& a) { return run<3, false>(a); }

void depthwiseColumnsC4Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                           const FusedActivation* act, float* scratch) {
  columnsEntry<1>(a, x, xEnd, oy, bias, act, scratch);
}
void depthwiseColumnsC8Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                           const FusedActivation* act, float* scratch) {
  columnsEntry<2>(a, x, xEnd, oy, bias, act, scratch);
}
void depthwiseColumnsC12Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act, float* scratch) {
  columnsEntry<3>(a, x, xEnd, oy, bias, act, scratch);
}

}  // namespace x86
}  // namespace ZAI_NS
