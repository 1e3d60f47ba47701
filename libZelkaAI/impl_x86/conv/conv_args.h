#pragma once
// Raw view of one ordinary convolution call: buffers already in the layout the
// kernel asked for, the geometry and the fused activation. The layer-level
// kernels fill it from the layer (conv_args.cpp); tests and benchmarks can fill
// it directly and call the raw workers.

#include <cstddef>
#include <cstdint>

#include "core/window_geometry.h"

// Full unrolling of the small constant loops over tile pixels and register
// blocks, early enough that the accumulator arrays live in registers.
#define ZAI_CONV_UNROLL _Pragma("GCC unroll 16")

namespace ZAI_NS {
namespace simd {
class Activation;
}

namespace x86 {

// The activation a convolution kernel applies inside its own stores.
struct ConvActivation {
  int32_t kind = 0;                         // 0 none, 1 Relu, 2 BoundedRelu, 6 LeakyRelu
  float alpha = 0.0f;                       // bound of kind 2, slope of kind 6
  const simd::Activation* layer = nullptr;  // the follower it came from, if any
};

struct ConvArgs : WindowGeometry {
  const float* input = nullptr;      // NHWC floats, image 0
  const uint8_t* inputU8 = nullptr;  // 8-bit NHWC rows (first-layer kernels only)
  float zeroPoint = 0.0f;            // 8-bit input: value = (byte - zeroPoint) * scale
  float scale = 1.0f;
  float* output = nullptr;        // NHWC floats, image 0
  const float* weight = nullptr;  // packed in the kernel's layout
  const float* bias = nullptr;    // outC floats, or null for zeros
  ConvActivation act;

  int32_t inH = 0, inW = 0, inC = 0;
  int32_t outH = 0, outW = 0, outC = 0;
};

// Taps k in [k0, k1) whose input position start + k * dilation lies in [0, extent).
inline void convTapRange(int32_t start, int32_t extent, int32_t taps, int32_t dilation, int32_t& k0, int32_t& k1) {
  const int32_t lo = (dilation - start - 1) / dilation;
  const int32_t hi = (extent - 1 + dilation - start) / dilation;
  k0 = lo > 0 ? lo : 0;
  k1 = hi < taps ? hi : taps;
  if (k1 < k0) k1 = k0;
}

// Output columns of a row whose taps all lie inside the input: [left, end).
// Both ends are clamped to the row, so pads wider than the kernel's reach
// never push an edge range past it.
inline void convInteriorColumns(const ConvArgs& a, int32_t& left, int32_t& end) {
  left = (a.strideW - 1 + a.padLeft) / a.strideW;
  if (left < 0) left = 0;
  if (left > a.outW) left = a.outW;
  int32_t right = (a.strideW - 1 + a.padRight) / a.strideW;
  if (right < 0) right = 0;
  end = a.outW - right;
  if (end < left) end = left;
}

inline int32_t convMin(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t convMax(int32_t a, int32_t b) { return a > b ? a : b; }

// Start channel of block number j of width b: the last block that would run
// past outC moves back to end at the last channel; block 0 never moves.
inline int32_t convBlockStart(int32_t j, int32_t b, int32_t outC) {
  const int32_t c = j * b;
  return (c > 0 && c + b > outC) ? outC - b : c;
}

// Scalar forms of the fused activations, with the vector max/min semantics
// (Relu of NaN is 0). Kind 6 is a multiply then an add, as in the SSE stores.
inline float convActScalar(const ConvActivation& act, float v) {
  if (act.kind == 1) return v > 0.0f ? v : 0.0f;
  if (act.kind == 2) {
    const float m = v > 0.0f ? v : 0.0f;
    return m < act.alpha ? m : act.alpha;
  }
  if (act.kind == 6) {
    const float mx = v > 0.0f ? v : 0.0f;
    const float mn = v < 0.0f ? v : 0.0f;
    return mx + act.alpha * mn;
  }
  return v;
}

// Per-call scratch from the runtime's aligned allocator (zeroed); null on failure.
float* convScratch(size_t floats);
void convScratchFree(float* p);

// A zeroed float block of roundup(outC, b) entries holding the bias at its
// start; what the kernels that load their bias block-wide read.
float* convBiasBlock(const ConvArgs& a, int32_t b);

// The AVX2+FMA kernels' stores go through these; they forward to the
// runtime's fused-activation helpers when the follower is known.
void convActivate8(const ConvActivation& act, float* p);
void convActivate8x4(const ConvActivation& act, float* p0, float* p1, float* p2, float* p3);
void convActivate16(const ConvActivation& act, float* p);
void convActivate16x4(const ConvActivation& act, float* p0, float* p1, float* p2, float* p3);

}  // namespace x86
}  // namespace ZAI_NS
