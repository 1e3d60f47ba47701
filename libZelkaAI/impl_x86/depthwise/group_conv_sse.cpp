// SSE grouped convolution kernels: output-channel blocks of 4 and 8 (four
// columns per tile, input values broadcast), and 4-lane input-channel
// vectors (eight columns per tile) for groups whose output count is not a
// multiple of 4. Multiply, then add.

#include "impl_x86/depthwise/depthwise_kernels.h"

#include <immintrin.h>

namespace ZAI_NS {
namespace x86 {
namespace {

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

// T columns starting at x (T = 4 for tiles, 1 for the column routine) of every
// output-channel block; kx in [kx0, kx1).
template <int NV, int T>
void ocColumns(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t ky0, int32_t ky1, int32_t kx0, int32_t kx1,
               const float* bias, const FusedActivation* act) {
  constexpr int32_t B = 4 * NV;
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
      __m128 acc[T][NV];
      for (int v = 0; v < NV; ++v) {
        const __m128 bv = bias ? _mm_loadu_ps(bias + k0 + 4 * v) : _mm_setzero_ps();
        for (int j = 0; j < T; ++j) acc[j][v] = bv;
      }
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const int64_t iy = iy0 + ky * a.dilationH;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* in = a.input + (iy * a.inW + ix0 + kx * a.dilationW) * a.inC + static_cast<int64_t>(g) * icpg;
          const float* w = wBlock + static_cast<int64_t>(ky * a.kernelW + kx) * icpg * B;
          for (int32_t c = 0; c < icpg; ++c) {
            __m128 wv[NV];
            for (int v = 0; v < NV; ++v) wv[v] = _mm_loadu_ps(w + c * B + 4 * v);
            for (int j = 0; j < T; ++j) {
              const __m128 iv = _mm_set1_ps(in[static_cast<int64_t>(j) * a.strideW * a.inC + c]);
              for (int v = 0; v < NV; ++v) acc[j][v] = _mm_add_ps(acc[j][v], _mm_mul_ps(iv, wv[v]));
            }
          }
        }
      }
      for (int j = 0; j < T; ++j)
        for (int v = 0; v < NV; ++v) {
          const __m128 r = act ? activate(acc[j][v], act) : acc[j][v];
          _mm_storeu_ps(out + static_cast<int64_t>(j) * a.outC + k0 + 4 * v, r);
        }
    }
  }
}

template <int NV>
void ocRoutine(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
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

// T columns of every output channel, 4 input channels per step, reduced as
// lane 0 + bias + lane 1 + lane 2 + lane 3.
template <int T>
void icColumns(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t ky0, int32_t ky1, int32_t kx0, int32_t kx1,
               const float* bias, const FusedActivation* act) {
  const int32_t ocpg = a.outC / a.group;
  const int32_t icpg = a.inC / a.group;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  const int64_t colStep = static_cast<int64_t>(a.strideW) * a.inC;
  float* out = a.output + (static_cast<int64_t>(oy) * a.outW + x) * a.outC;
  for (int32_t g = 0; g < a.group; ++g) {
    for (int32_t o = 0; o < ocpg; ++o) {
      const int32_t k = g * ocpg + o;
      __m128 acc[T];
      for (int j = 0; j < T; ++j) acc[j] = _mm_setzero_ps();
      for (int32_t ky = ky0; ky < ky1; ++ky) {
        const int64_t iy = iy0 + ky * a.dilationH;
        for (int32_t kx = kx0; kx < kx1; ++kx) {
          const float* in = a.input + (iy * a.inW + ix0 + kx * a.dilationW) * a.inC + static_cast<int64_t>(g) * icpg;
          const float* w = a.weight + ((static_cast<int64_t>(k) * a.kernelH + ky) * a.kernelW + kx) * icpg;
          for (int32_t c = 0; c < icpg; c += 4) {
            const __m128 wv = _mm_loadu_ps(w + c);
            for (int j = 0; j < T; ++j)
              acc[j] = _mm_add_ps(acc[j], _mm_mul_ps(_mm_loadu_ps(in + j * colStep + c), wv));
          }
        }
      }
      const float b = bias ? bias[k] : 0.0f;
      for (int j = 0; j < T; ++j) {
        alignas(16) float l[4];
        _mm_store_ps(l, acc[j]);
        float v = l[0] + b;
        v = v + l[1];
        v = v + l[2];
        v = v + l[3];
        out[static_cast<int64_t>(j) * a.outC + k] = act ? activateScalar(v, act) : v;
      }
    }
  }
}

void icRoutine(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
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
bool runOc(const DepthwiseArgs& a) {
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

bool groupConvKernelOc4Sse(const DepthwiseArgs& a) { return runOc<1>(a); }
bool groupConvKernelOc8Sse(const DepthwiseArgs& a) { return runOc<2>(a); }

bool groupConvKernelIc4Sse(const DepthwiseArgs& a) {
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

void groupConvColumnsOc4Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act) {
  ocRoutine<1>(a, x, xEnd, oy, bias, act);
}
void groupConvColumnsOc8Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act) {
  ocRoutine<2>(a, x, xEnd, oy, bias, act);
}
void groupConvColumnsIc4Sse(const DepthwiseArgs& a, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act) {
  icRoutine(a, x, xEnd, oy, bias, act);
}

}  // namespace x86
}  // namespace ZAI_NS
