// Register-tiled 3x3 depthwise kernels for channel counts in multiples of 16:
// a tile of 4 (strides 1 and 2) or 5 (stride 1) output pixels times 16
// channels lives in registers across all nine taps. AVX + FMA only, so they
// run on processors without AVX2. Tap order and rounding match the AVX2
// skeleton kernels: bias, then ky ascending, kx ascending, one FMA each.

#include "impl_x86/x86_depthwise_conv_64_asm/x86_depthwise_conv_64_asm.h"

#include <immintrin.h>

#include "impl_x86/common/vector_traits.h"

#define ZAI_AVX_FMA ZAI_TARGET_AVX_FMA

namespace ZAI_NS {
namespace x86 {
namespace {

// One pixel, every 16-channel block, window clipped on both axes.
ZAI_AVX_FMA void pixel(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0, int32_t ky1,
                       bool relu) {
  const int32_t C = a.outC;
  const int32_t ix0 = x * a.strideW - a.padLeft;
  int32_t kx0, kx1;
  windowRange(ix0, a.inW, 3, 1, kx0, kx1);
  float* out = a.output + (static_cast<int64_t>(oy) * a.outW + x) * C;
  const __m256 zero = _mm256_setzero_ps();
  for (int32_t c = 0; c < C; c += 16) {
    const float* w = a.weight + static_cast<int64_t>(c / 16) * a.kernelH * 48;
    __m256 lo = a.bias ? _mm256_loadu_ps(a.bias + c) : zero;
    __m256 hi = a.bias ? _mm256_loadu_ps(a.bias + c + 8) : zero;
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * C + c;
      for (int32_t kx = kx0; kx < kx1; ++kx) {
        const float* ip = row + static_cast<int64_t>(kx) * C;
        const float* wp = w + ky * 48 + kx * 16;
        lo = _mm256_fmadd_ps(_mm256_loadu_ps(wp), _mm256_loadu_ps(ip), lo);
        hi = _mm256_fmadd_ps(_mm256_loadu_ps(wp + 8), _mm256_loadu_ps(ip + 8), hi);
      }
    }
    if (relu) {
      lo = _mm256_max_ps(lo, zero);
      hi = _mm256_max_ps(hi, zero);
    }
    _mm256_storeu_ps(out + c, lo);
    _mm256_storeu_ps(out + c + 8, hi);
  }
}

// T pixels from column x, one 8-channel half of every block at a time. The
// input vectors of a kernel row are loaded once and serve every pixel-tap pair
// that needs them; S is the horizontal stride.
template <int T, int S>
ZAI_AVX_FMA void tile(const DepthwiseArgs& a, int32_t x, int32_t oy, int32_t iy0, int32_t ky0, int32_t ky1, bool relu) {
  constexpr int N = S * (T - 1) + 3;  // input columns one kernel row touches
  const int32_t C = a.outC;
  const int64_t sC = C;
  const int32_t ix0 = x * S - a.padLeft;
  const __m256 zero = _mm256_setzero_ps();
  float* out = a.output + (static_cast<int64_t>(oy) * a.outW + x) * sC;
  for (int32_t c = 0; c < C; c += 16) {
    const float* wBlock = a.weight + static_cast<int64_t>(c / 16) * a.kernelH * 48;
    __m256 acc[2][T];
    for (int h = 0; h < 2; ++h) {
      const __m256 b = a.bias ? _mm256_loadu_ps(a.bias + c + 8 * h) : zero;
      for (int p = 0; p < T; ++p) acc[h][p] = b;
    }
    const float* w = wBlock + ky0 * 48;
    for (int32_t ky = ky0; ky < ky1; ++ky, w += 48) {
      const float* row = a.input + (static_cast<int64_t>(iy0 + ky) * a.inW + ix0) * sC + c;
      for (int h = 0; h < 2; ++h) {
        __m256 in[N];
        for (int i = 0; i < N; ++i) in[i] = _mm256_loadu_ps(row + i * sC + 8 * h);
        for (int kx = 0; kx < 3; ++kx) {
          const __m256 wv = _mm256_loadu_ps(w + kx * 16 + 8 * h);
          for (int p = 0; p < T; ++p) acc[h][p] = _mm256_fmadd_ps(wv, in[p * S + kx], acc[h][p]);
        }
      }
    }
    for (int p = 0; p < T; ++p) {
      for (int h = 0; h < 2; ++h) {
        const __m256 r = relu ? _mm256_max_ps(acc[h][p], zero) : acc[h][p];
        _mm256_storeu_ps(out + p * sC + c + 8 * h, r);
      }
    }
  }
}

template <int T>
ZAI_AVX_FMA bool run(const DepthwiseArgs& a) {
  const bool relu = a.act != nullptr && a.act->kind == 1;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    windowRange(iy0, a.inH, a.kernelH, 1, ky0, ky1);
    int32_t left, tileEnd;
    rowSplit(a, T, left, tileEnd);
    // Strides without a tile case go pixel by pixel (the dispatcher declines them).
    if (a.strideW != 1 && (T == 5 || a.strideW != 2)) tileEnd = left;
    // Interior pixels past the last whole tile take one more tile moved back
    // to end at the interior's end; the pixels it repeats come out the same.
    int32_t interiorEnd = tileEnd;
    if (tileEnd > left) {
      const int32_t right = a.padRight > 0 ? (a.padRight + a.strideW - 1) / a.strideW : 0;
      interiorEnd = a.outW - right;
    }
    int32_t x = 0;
    for (; x < left; ++x) pixel(a, x, oy, iy0, ky0, ky1, relu);
    auto tileAt = [&](int32_t at) {
      if (a.strideW == 1)
        tile<T, 1>(a, at, oy, iy0, ky0, ky1, relu);
      else if constexpr (T == 4)
        tile<4, 2>(a, at, oy, iy0, ky0, ky1, relu);
    };
    for (; x < tileEnd; x += T) tileAt(x);
    if (interiorEnd > x) {
      tileAt(interiorEnd - T);
      x = interiorEnd;
    }
    for (; x < a.outW; ++x) pixel(a, x, oy, iy0, ky0, ky1, relu);
  }
  return true;
}

}  // namespace

X86DepthwiseTile chooseX86DepthwiseKernel(const DepthwiseShape& s, bool avxFma) {
  if (!avxFma) return X86DepthwiseTile::None;
  if (s.kernelW != 3 || s.kernelH != 3 || s.padLeft != 1) return X86DepthwiseTile::None;
  if ((s.outC & 15) != 0) return X86DepthwiseTile::None;
  // The tiles compute neither a dilated window nor mixed channel counts, and
  // have no case for horizontal strides above 2.
  if (s.dilationW > 1 || s.dilationH > 1) return X86DepthwiseTile::None;
  if (s.inC != s.outC) return X86DepthwiseTile::None;
  if (s.strideW == 1 && s.outW >= 56) return X86DepthwiseTile::Tile5;
  if (s.strideW == 1 || s.strideW == 2) return X86DepthwiseTile::Tile4;
  return X86DepthwiseTile::None;
}

ZAI_AVX_FMA bool x86DepthwiseKernel3x3Tile4(const DepthwiseArgs& a) { return run<4>(a); }
ZAI_AVX_FMA bool x86DepthwiseKernel3x3Tile5(const DepthwiseArgs& a) { return run<5>(a); }

}  // namespace x86
}  // namespace ZAI_NS
