// AVX2+FMA depthwise kernels: 3x3 stride-1 and general-geometry skeletons with
// channel blocks of 8 and 16, and their per-pixel column routines. Every
// output is its bias plus the taps in ky, kx order, one fused multiply-add each.

#include "impl_x86/depthwise/depthwise_kernels.h"

#include <immintrin.h>

#include <cstring>

#include "impl_x86/depthwise/depthwise_fused.h"

#define ZAI_AVX2 __attribute__((target("avx2,fma")))

namespace ZAI_NS {
namespace x86 {
namespace {

ZAI_AVX2 inline __m256 loadPartial(const float* p, int32_t n) {
  if (n >= 8) return _mm256_loadu_ps(p);
  alignas(32) float t[8] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < n; ++i) t[i] = p[i];
  return _mm256_load_ps(t);
}

inline int32_t blockStart(int32_t c, int32_t block, int32_t channels) {
  return (c > 0 && c + block > channels) ? channels - block : c;
}

template <int NV, bool kNarrow>
ZAI_AVX2 void columns(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                      const FusedActivation* act, float* scratch) {
  constexpr int32_t B = 8 * NV;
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
      __m256 acc[NV];
      for (int v = 0; v < NV; ++v) {
        if (bias == nullptr)
          acc[v] = _mm256_setzero_ps();
        else
          acc[v] = kNarrow ? loadPartial(bias + 8 * v, C - 8 * v) : _mm256_loadu_ps(bias + cp + 8 * v);
      }
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * C + cp;
        const float* wr = w + ky * a.kernelW * B;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* ip = row + static_cast<int64_t>(kx) * C;
          for (int v = 0; v < NV; ++v) {
            const __m256 in = kNarrow ? loadPartial(ip + 8 * v, C - 8 * v) : _mm256_loadu_ps(ip + 8 * v);
            acc[v] = _mm256_fmadd_ps(_mm256_loadu_ps(wr + kx * B + 8 * v), in, acc[v]);
          }
        }
      }
      float* dst = kNarrow ? scratch : outPixel + cp;
      for (int v = 0; v < NV; ++v) _mm256_storeu_ps(dst + 8 * v, acc[v]);
      if (act != nullptr) applyFusedBlock<B>(a, *act, dst);
      if (kNarrow) std::memcpy(outPixel, scratch, sizeof(float) * static_cast<size_t>(C));
    }
  }
}

template <int NV>
ZAI_AVX2 inline void storeTile(const DepthwiseArgs& a, __m256 (&acc)[4][NV], float* out) {
  const int64_t C = a.outC;
  for (int p = 0; p < 4; ++p)
    for (int v = 0; v < NV; ++v) _mm256_storeu_ps(out + p * C + 8 * v, acc[p][v]);
  if (a.act != nullptr) applyFusedBlocks4<8 * NV>(a, *a.act, out, out + C, out + 2 * C, out + 3 * C);
}

template <int NV>
ZAI_AVX2 void tile3x3s1(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0, int32_t ky1) {
  constexpr int32_t B = 8 * NV;
  const int32_t C = a.outC;
  const int64_t sC = C;
  const int32_t ix0 = x - a.padLeft;
  for (int32_t c = 0; c < C; c += B) {
    const int32_t cp = blockStart(c, B, C);
    const float* w = a.weight + static_cast<int64_t>(c / B) * a.kernelH * 3 * B;
    __m256 acc[4][NV];
    for (int v = 0; v < NV; ++v) {
      const __m256 b = a.bias ? _mm256_loadu_ps(a.bias + cp + 8 * v) : _mm256_setzero_ps();
      for (int p = 0; p < 4; ++p) acc[p][v] = b;
    }
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * sC + cp;
      const float* wr = w + ky * 3 * B;
      for (int v = 0; v < NV; ++v) {
        const __m256 i0 = _mm256_loadu_ps(row + 8 * v);
        const __m256 i1 = _mm256_loadu_ps(row + sC + 8 * v);
        const __m256 i2 = _mm256_loadu_ps(row + 2 * sC + 8 * v);
        const __m256 i3 = _mm256_loadu_ps(row + 3 * sC + 8 * v);
        const __m256 i4 = _mm256_loadu_ps(row + 4 * sC + 8 * v);
        const __m256 i5 = _mm256_loadu_ps(row + 5 * sC + 8 * v);
        const __m256 w0 = _mm256_loadu_ps(wr + 8 * v);
        const __m256 w1 = _mm256_loadu_ps(wr + B + 8 * v);
        const __m256 w2 = _mm256_loadu_ps(wr + 2 * B + 8 * v);
        acc[0][v] = _mm256_fmadd_ps(w0, i0, acc[0][v]);
        acc[1][v] = _mm256_fmadd_ps(w0, i1, acc[1][v]);
        acc[2][v] = _mm256_fmadd_ps(w0, i2, acc[2][v]);
        acc[3][v] = _mm256_fmadd_ps(w0, i3, acc[3][v]);
        acc[0][v] = _mm256_fmadd_ps(w1, i1, acc[0][v]);
        acc[1][v] = _mm256_fmadd_ps(w1, i2, acc[1][v]);
        acc[2][v] = _mm256_fmadd_ps(w1, i3, acc[2][v]);
        acc[3][v] = _mm256_fmadd_ps(w1, i4, acc[3][v]);
        acc[0][v] = _mm256_fmadd_ps(w2, i2, acc[0][v]);
        acc[1][v] = _mm256_fmadd_ps(w2, i3, acc[1][v]);
        acc[2][v] = _mm256_fmadd_ps(w2, i4, acc[2][v]);
        acc[3][v] = _mm256_fmadd_ps(w2, i5, acc[3][v]);
      }
    }
    storeTile<NV>(a, acc, a.output + (static_cast<int64_t>(oy) * a.outW + x) * sC + cp);
  }
}

template <int NV>
ZAI_AVX2 void tileGeneral(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0, int32_t ky1) {
  constexpr int32_t B = 8 * NV;
  const int32_t C = a.outC;
  const int64_t sC = C;
  const int32_t kW = a.kernelW;
  const int64_t step = static_cast<int64_t>(a.strideW) * sC;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  for (int32_t c = 0; c < C; c += B) {
    const int32_t cp = blockStart(c, B, C);
    const float* w = a.weight + static_cast<int64_t>(c / B) * a.kernelH * kW * B;
    __m256 acc[4][NV];
    for (int v = 0; v < NV; ++v) {
      const __m256 b = a.bias ? _mm256_loadu_ps(a.bias + cp + 8 * v) : _mm256_setzero_ps();
      for (int p = 0; p < 4; ++p) acc[p][v] = b;
    }
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * sC + cp;
      const float* wr = w + ky * kW * B;
      for (int32_t kx = 0; kx < kW; ++kx) {
        const float* ip = row + kx * sC;
        for (int v = 0; v < NV; ++v) {
          const __m256 wv = _mm256_loadu_ps(wr + kx * B + 8 * v);
          for (int p = 0; p < 4; ++p)
            acc[p][v] = _mm256_fmadd_ps(wv, _mm256_loadu_ps(ip + p * step + 8 * v), acc[p][v]);
        }
      }
    }
    storeTile<NV>(a, acc, a.output + (static_cast<int64_t>(oy) * a.outW + x) * sC + cp);
  }
}

template <int NV, bool k3x3s1>
ZAI_AVX2 bool run(const DepthwiseArgs& a) {
  constexpr int32_t B = 8 * NV;
  if (a.outC <= 0) return true;
  alignas(64) float scratch[B];
  const bool narrow = a.outC < B;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    windowRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
    int32_t x = 0;
    if (narrow) {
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
ZAI_AVX2 void columnsEntry(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                           const FusedActivation* act, float* scratch) {
  alignas(64) float local[8 * NV];
  if (scratch == nullptr) scratch = local;
  if (a.outC < 8 * NV)
    columns<NV, true>(a, x, xEnd, oy, bias, act, scratch);
  else
    columns<NV, false>(a, x, xEnd, oy, bias, act, scratch);
}

}  // namespace

ZAI_AVX2 bool depthwiseKernel3x3s1C8Avx2(const DepthwiseArgs& a) { return run<1, true>(a); }
ZAI_AVX2 bool depthwiseKernel3x3s1C16Avx2(const DepthwiseArgs& a) { return run<2, true>(a); }
ZAI_AVX2 bool depthwiseKernelGeneralC8Avx2(const DepthwiseArgs& a) { return run<1, false>(a); }
ZAI_AVX2 bool depthwiseKernelGeneralC16Avx2(const DepthwiseArgs& a) { return run<2, false>(a); }

ZAI_AVX2 void depthwiseColumnsC8Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                     const float* bias, const FusedActivation* act, float* scratch) {
  columnsEntry<1>(a, x, xEnd, oy, bias, act, scratch);
}
ZAI_AVX2 void depthwiseColumnsC16Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                      const float* bias, const FusedActivation* act, float* scratch) {
  columnsEntry<2>(a, x, xEnd, oy, bias, act, scratch);
}

}  // namespace x86
}  // namespace ZAI_NS
