// Register-tiled 1x1 kernels (AVX+FMA): 6 pixels x 16, 3 x 24 or 3 x 32
// channels, or 12 pixels x 4 channels in four-lane registers, held in
// registers over the whole input-channel loop.

#include "impl_x86/conv/conv_avx_util.h"
#include "impl_x86/conv/conv_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// Computes pixels p to p + T - 1 for every output channel, one block of B channels at a time.
// Input and output pixels share the index p, so the caller must pass T whole pixels that exist in
// both images. With T = 6 and NV = 2 the 12 sums, two weight vectors and one broadcast take 15 of
// the 16 AVX registers.
template <int T, int NV>
ZAI_TARGET_AVX_FMA inline void x86Conv1x1Tile(const ConvArgs& a, int64_t p, int32_t blocks, bool relu) {
  constexpr int B = 8 * NV;
  const int32_t ic = a.inC;
  const int32_t oc = a.outC;
  const float* x = a.input + p * ic;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, B, oc);
    const int valid = convMin(B, oc - c);
    // Weights are packed per block as ic groups of B floats. Full vectors are loaded even when
    // valid is below B, so a narrow block still needs all B lanes stored.
    const float* w = a.weight + int64_t(j) * ic * B;
    __m256 acc[T * NV];
    ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) {
      // The count left can reach zero or less: with valid = 4 the second vector is passed -4.
      const __m256 b = convBiasVecAvx(a.bias, c + 8 * i, valid - 8 * i);
      ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) acc[t * NV + i] = b;
    }
    for (int32_t k = 0; k < ic; ++k, w += B) {
      __m256 wv[NV];
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) wv[i] = _mm256_loadu_ps(w + 8 * i);
      ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) {
        const __m256 xv = _mm256_broadcast_ss(x + int64_t(t) * ic + k);
        ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t * NV + i] = _mm256_fmadd_ps(xv, wv[i], acc[t * NV + i]);
      }
    }
    const __m256 zero = _mm256_setzero_ps();
    ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) {
      float* dst = a.output + (p + t) * oc + c;
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) {
        // Operand order matters: the max yields its second operand when either is NaN, so a NaN
        // sum becomes zero.
        const __m256 v = relu ? _mm256_max_ps(acc[t * NV + i], zero) : acc[t * NV + i];
        convStoreVecAvx(dst + 8 * i, v, valid - 8 * i);
      }
    }
  }
}

template <int T, int NV>
ZAI_TARGET_AVX_FMA bool x86Conv1x1(const ConvArgs& a) {
  constexpr int B = 8 * NV;
  const bool relu = a.act.kind == 1;
  const int64_t pixels = int64_t(a.outH) * a.outW;
  const int32_t blocks = (a.outC + B - 1) / B;
  int64_t p = 0;
  // A 1x1 kernel has no neighbours, so the image is walked as one run of pixels across row ends.
  // For T = 6 and 20 pixels, three tiles cover 18 and the one-pixel tile takes the last two.
  for (; p + T <= pixels; p += T) x86Conv1x1Tile<T, NV>(a, p, blocks, relu);
  for (; p < pixels; ++p) x86Conv1x1Tile<1, NV>(a, p, blocks, relu);
  return true;
}

// T pixels x 4 channels: a layer this narrow gets its independent
// accumulators from pixels rather than channel blocks.
template <int T>
ZAI_TARGET_AVX_FMA inline void x86Conv1x1Oc4Tile(const ConvArgs& a, int64_t p, int32_t blocks, bool relu) {
  const int32_t ic = a.inC;
  const int32_t oc = a.outC;
  const float* x = a.input + p * ic;
  for (int32_t j = 0; j < blocks; ++j) {
    const int32_t c = convBlockStart(j, 4, oc);
    const int valid = convMin(4, oc - c);
    const float* w = a.weight + int64_t(j) * ic * 4;
    // A short block copies just its valid biases and leaves the rest zero; a direct four-float
    // load would run past the bias array.
    alignas(16) float lanes[4] = {};
    if (a.bias != nullptr)
      for (int i = 0; i < valid; ++i) lanes[i] = a.bias[c + i];
    __m128 acc[T];
    acc[0] = _mm_load_ps(lanes);
    ZAI_CONV_UNROLL for (int t = 1; t < T; ++t) acc[t] = acc[0];
    for (int32_t k = 0; k < ic; ++k, w += 4) {
      const __m128 wv = _mm_loadu_ps(w);
      ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) acc[t] =
          _mm_fmadd_ps(_mm_broadcast_ss(x + int64_t(t) * ic + k), wv, acc[t]);
    }
    const __m128 zero = _mm_setzero_ps();
    ZAI_CONV_UNROLL for (int t = 0; t < T; ++t) {
      float* dst = a.output + (p + t) * oc + c;
      const __m128 v = relu ? _mm_max_ps(acc[t], zero) : acc[t];
      // Only a full block may write four floats at once; a short one would spill into the next
      // pixel's channels, so lanes is reused as a buffer.
      if (valid == 4) {
        _mm_storeu_ps(dst, v);
      } else {
        _mm_store_ps(lanes, v);
        for (int i = 0; i < valid; ++i) dst[i] = lanes[i];
      }
    }
  }
}

ZAI_TARGET_AVX_FMA bool x86Conv1x1Oc4(const ConvArgs& a) {
  constexpr int T = 12;
  const bool relu = a.act.kind == 1;
  const int64_t pixels = int64_t(a.outH) * a.outW;
  const int32_t blocks = (a.outC + 3) / 4;
  int64_t p = 0;
  for (; p + T <= pixels; p += T) x86Conv1x1Oc4Tile<T>(a, p, blocks, relu);
  for (; p < pixels; ++p) x86Conv1x1Oc4Tile<1>(a, p, blocks, relu);
  return true;
}

}  // namespace

bool x86ConvKernel1x1Oc4(const ConvArgs& a) { return x86Conv1x1Oc4(a); }
bool x86ConvKernel1x1Oc16(const ConvArgs& a) { return x86Conv1x1<6, 2>(a); }
bool x86ConvKernel1x1Oc24(const ConvArgs& a) { return x86Conv1x1<3, 3>(a); }
bool x86ConvKernel1x1Oc32(const ConvArgs& a) { return x86Conv1x1<3, 4>(a); }

}  // namespace x86
}  // namespace ZAI_NS
