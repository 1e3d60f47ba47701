// AVX2+FMA grouped convolution kernels: output-channel blocks of 8 and 16
// (four columns per tile, input values broadcast) and 8-lane input-channel
// vectors (eight columns per tile). One fused multiply-add per step.

#include "impl_x86/depthwise/depthwise_kernels.h"

#include <immintrin.h>

#include "impl_x86/depthwise/depthwise_fused.h"

#define ZAI_AVX2 __attribute__((target("avx2,fma")))

namespace ZAI_NS {
namespace x86 {
namespace {

// Same operand order as the vector max/min, so a zero of either sign maps alike.
inline float activateScalar(float v, const FusedActivation* act) {
  switch (act->kind) {
    case 1:
      return v > 0.0f ? v : 0.0f;
    case 2: {
      const float m = v > 0.0f ? v : 0.0f;
      return m < act->boundedReluMax ? m : act->boundedReluMax;
    }
    case 6:
      return (v > 0.0f ? v : 0.0f) + act->leakySlope * (v < 0.0f ? v : 0.0f);
    default:
      return v;
  }
}

template <int NV, int T>
ZAI_AVX2 void ocColumns(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t ky0, int32_t ky1, int32_t kx0,
                        int32_t kx1, const float* bias, const FusedActivation* act) {
  constexpr int32_t B = 8 * NV;
  const int32_t ocpg = a.outC / a.group;
  const int32_t icpg = a.inC / a.group;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  const int64_t blockFloats = static_cast<int64_t>(B) * a.kernelH * a.kernelW * icpg;
  float* out = a.output + (static_cast<int64_t>(oy) * a.outW + x) * a.outC;
  for (int32_t g = 0; g < a.group; ++g) {
    for (int32_t b = 0; b < ocpg / B; ++b) {
      const int32_t k0 = g * ocpg + b * B;
      const float* wBlock = a.weight + (k0 / B) * blockFloats;
      __m256 acc[T][NV];
      for (int v = 0; v < NV; ++v) {
        const __m256 bv = bias ? _mm256_loadu_ps(bias + k0 + 8 * v) : _mm256_setzero_ps();
        for (int j = 0; j < T; ++j) acc[j][v] = bv;
      }
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const int64_t iy = iy0 + ky * a.dilationH;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* in = a.input + (iy * a.inW + ix0 + kx * a.dilationW) * a.inC + static_cast<int64_t>(g) * icpg;
          const float* w = wBlock + static_cast<int64_t>(ky * a.kernelW + kx) * icpg * B;
          for (int32_t c = 0; c < icpg; ++c) {
            __m256 wv[NV];
            for (int v = 0; v < NV; ++v) wv[v] = _mm256_loadu_ps(w + c * B + 8 * v);
            for (int j = 0; j < T; ++j) {
              const __m256 iv = _mm256_set1_ps(in[static_cast<int64_t>(j) * a.strideW * a.inC + c]);
              for (int v = 0; v < NV; ++v) acc[j][v] = _mm256_fmadd_ps(iv, wv[v], acc[j][v]);
            }
          }
        }
      }
      for (int j = 0; j < T; ++j)
        for (int v = 0; v < NV; ++v) _mm256_storeu_ps(out + static_cast<int64_t>(j) * a.outC + k0 + 8 * v, acc[j][v]);
      if (act != nullptr) {
        if (T == 4)
          applyFusedBlocks4<B>(a, *act, out + k0, out + a.outC + k0, out + 2 * a.outC + k0, out + 3 * a.outC + k0);
        else
          applyFusedBlock<B>(a, *act, out + k0);
      }
    }
  }
}

template <int NV>
ZAI_AVX2 void ocRoutine(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                        const FusedActivation* act) {
  const int32_t iy0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1;
  windowRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
  for (; x < xEnd; ++x) {
    int32_t kx0, kx1;
    windowRange(x * a.strideW - a.padLeft, a.inW, a.kernelW, a.dilationW, kx0, kx1);
    ocColumns<NV, 1>(a, x, oy, ky0, ky1, kx0, kx1, bias, act);
  }
}

// Reduced as lane 0 + bias + lane 1 + ... + lane 7.
template <int T>
ZAI_AVX2 void icColumns(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t ky0, int32_t ky1, int32_t kx0,
                        int32_t kx1, const float* bias, const FusedActivation* act) {
  const int32_t ocpg = a.outC / a.group;
  const int32_t icpg = a.inC / a.group;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  const int64_t colStep = static_cast<int64_t>(a.strideW) * a.inC;
  float* out = a.output + (static_cast<int64_t>(oy) * a.outW + x) * a.outC;
  for (int32_t g = 0; g < a.group; ++g) {
    for (int32_t o = 0; o < ocpg; ++o) {
      const int32_t k = g * ocpg + o;
      __m256 acc[T];
      for (int j = 0; j < T; ++j) acc[j] = _mm256_setzero_ps();
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const int64_t iy = iy0 + ky * a.dilationH;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* in = a.input + (iy * a.inW + ix0 + kx * a.dilationW) * a.inC + static_cast<int64_t>(g) * icpg;
          const float* w = a.weight + ((static_cast<int64_t>(k) * a.kernelH + ky) * a.kernelW + kx) * icpg;
          for (int32_t c = 0; c < icpg; c += 8) {
            const __m256 wv = _mm256_loadu_ps(w + c);
            for (int j = 0; j < T; ++j) acc[j] = _mm256_fmadd_ps(_mm256_loadu_ps(in + j * colStep + c), wv, acc[j]);
          }
        }
      }
      const float b = bias ? bias[k] : 0.0f;
      for (int j = 0; j < T; ++j) {
        alignas(32) float l[8];
        _mm256_store_ps(l, acc[j]);
        float v = l[0] + b;
        for (int i = 1; i < 8; ++i) v = v + l[i];
        out[static_cast<int64_t>(j) * a.outC + k] = act ? activateScalar(v, act) : v;
      }
    }
  }
}

ZAI_AVX2 void icRoutine(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                        const FusedActivation* act) {
  const int32_t iy0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1;
  windowRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
  for (; x < xEnd; ++x) {
    int32_t kx0, kx1;
    windowRange(x * a.strideW - a.padLeft, a.inW, a.kernelW, a.dilationW, kx0, kx1);
    icColumns<1>(a, x, oy, ky0, ky1, kx0, kx1, bias, act);
  }
}

template <int NV>
ZAI_AVX2 bool runOc(const DepthwiseArgs& a) {
  if (a.group < 1) return true;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    windowRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
    int32_t left, tileEnd;
    rowSplit(a, 4, left, tileEnd);
    int32_t x = 0;
    ocRoutine<NV>(a, x, left, oy, a.bias, a.act);
    for (; x < tileEnd; x += 4) ocColumns<NV, 4>(a, x, oy, ky0, ky1, 0, a.kernelW, a.bias, a.act);
    ocRoutine<NV>(a, x, a.outW, oy, a.bias, a.act);
  }
  return true;
}

}  // namespace

ZAI_AVX2 bool groupConvKernelOc8Avx2(const DepthwiseArgs& a) { return runOc<1>(a); }
ZAI_AVX2 bool groupConvKernelOc16Avx2(const DepthwiseArgs& a) { return runOc<2>(a); }

ZAI_AVX2 bool groupConvKernelIc8Avx2(const DepthwiseArgs& a) {
  if (a.group < 1) return true;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    windowRange(iy0, a.inH, a.kernelH, a.dilationH, ky0, ky1);
    int32_t left, tileEnd;
    rowSplit(a, 8, left, tileEnd);
    int32_t x = 0;
    icRoutine(a, x, left, oy, a.bias, a.act);
    for (; x < tileEnd; x += 8) icColumns<8>(a, x, oy, ky0, ky1, 0, a.kernelW, a.bias, a.act);
    icRoutine(a, x, a.outW, oy, a.bias, a.act);
  }
  return true;
}

ZAI_AVX2 void groupConvColumnsOc8Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                      const float* bias, const FusedActivation* act) {
  ocRoutine<1>(a, x, xEnd, oy, bias, act);
}
ZAI_AVX2 void groupConvColumnsOc16Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                       const float* bias, const FusedActivation* act) {
  ocRoutine<2>(a, x, xEnd, oy, bias, act);
}
ZAI_AVX2 void groupConvColumnsIc8Avx2(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy,
                                      const float* bias, const FusedActivation* act) {
  icRoutine(a, x, xEnd, oy, bias, act);
}

}  // namespace x86
}  // namespace ZAI_NS
