#pragma once
// Raw view of a depthwise or grouped convolution call: buffers already in the
// layout the kernel asked for, the window geometry and the fused activation.
// The layer-level kernels fill it from the layer; tests and benchmarks can
// fill it directly.

#include <cstdint>

#include "impl_x86/activation/activation_kernels.h"

namespace ZAI_NS {
namespace simd {
class Activation;
}

namespace x86 {

struct DepthwiseArgs {
  const float* input = nullptr;   // NHWC, image 0
  float* output = nullptr;        // NHWC, image 0
  const float* weight = nullptr;  // packed in the kernel's layout
  const float* bias = nullptr;    // outC floats, or null for zeros
  // The activation applied inside the stores (kinds 1, 2, 6), or null. The
  // AVX2 kernels hand actLayer, when set, to the shared store helpers.
  const FusedActivation* act = nullptr;
  const simd::Activation* actLayer = nullptr;

  int32_t inH = 0, inW = 0, inC = 0;
  int32_t outH = 0, outW = 0, outC = 0;
  int32_t kernelH = 0, kernelW = 0;
  int32_t padTop = 0, padLeft = 0, padRight = 0;
  int32_t strideH = 1, strideW = 1;
  int32_t dilationH = 1, dilationW = 1;
  int32_t group = 1;
};

// Kernel rows (or columns) whose input row iy0 + k * d lies inside [0, extent).
inline void windowRange(int32_t start, int32_t extent, int32_t taps, int32_t dilation, int32_t& k0, int32_t& k1) {
  if (dilation <= 1) {
    k0 = start < 0 ? -start : 0;
    k1 = extent - start < taps ? extent - start : taps;
    return;
  }
  const int32_t lo = (dilation - start - 1) / dilation;
  const int32_t hi = (extent - 1 + dilation - start) / dilation;
  k0 = lo > 0 ? lo : 0;
  k1 = hi < taps ? hi : taps;
}

// Column split of one output row: [0, left) and [tileEnd, outW) go to the
// column routine, tiles of `tile` pixels cover [left, tileEnd). The left
// count is capped at the row width so a wide pad never runs past the row.
inline void rowSplit(const DepthwiseArgs& a, int32_t tile, int32_t& left, int32_t& tileEnd) {
  left = (a.padLeft + a.strideW - 1) / a.strideW;
  if (left > a.outW) left = a.outW;
  if (left < 0) left = 0;
  int32_t right = (a.padRight + a.strideW - 1) / a.strideW;
  if (right < 0) right = 0;
  const int32_t interior = a.outW - left - right;
  tileEnd = interior > 0 ? left + tile * (interior / tile) : left;
}

}  // namespace x86
}  // namespace ZAI_NS
