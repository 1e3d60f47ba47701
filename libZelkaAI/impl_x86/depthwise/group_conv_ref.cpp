// Scalar grouped convolution: any group split, any dilation; weights in the
// plain (k, ky, kx, c) order. No fused activation.

#include "impl_x86/depthwise/depthwise_kernels.h"

namespace ZAI_NS {
namespace ref {

bool groupConvKernelRef(const x86::DepthwiseArgs& a) {
  const int32_t group = a.group;
  // Returns before the divisions below; the output is left untouched and the call still reports
  // success.
  if (group < 1) return true;
  // Six outputs and eight inputs in two groups give 3 and 4 per group.
  const int32_t ocpg = a.outC / group;
  const int32_t icpg = a.inC / group;
  const int32_t dH = a.dilationH < 1 ? 1 : a.dilationH;
  const int32_t dW = a.dilationW < 1 ? 1 : a.dilationW;
  const int64_t kHW = static_cast<int64_t>(a.kernelH) * a.kernelW;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    x86::windowRange(iy0, a.inH, a.kernelH, dH, ky0, ky1);
    for (int32_t x = 0; x < a.outW; ++x) {
      const int32_t ix0 = x * a.strideW - a.padLeft;
      int32_t kx0, kx1;
      x86::windowRange(ix0, a.inW, a.kernelW, dW, kx0, kx1);
      float* out = a.output + (static_cast<int64_t>(oy) * a.outW + x) * a.outC;
      for (int32_t g = 0; g < group; ++g) {
        for (int32_t o = 0; o < ocpg; ++o) {
          // Output channel within the whole pixel. In that example, g 1 and o 2 give k 5, which
          // reads input channels 4 to 7.
          const int32_t k = g * ocpg + o;
          float v = a.bias ? a.bias[k] : 0.0f;
          // If either clipped range is empty, the output is the bias alone.
          for (int32_t ky = ky0; ky < ky1; ++ky) {
            const int64_t iy = iy0 + ky * dH;
            for (int32_t kx = kx0; kx < kx1; ++kx) {
              const int64_t ix = ix0 + kx * dW;
              const float* in = a.input + (iy * a.inW + ix) * a.inC + static_cast<int64_t>(g) * icpg;
              // Each output channel owns kHW taps of icpg weights, so the weight index counts only
              // the channels of its own group, while the input index steps over all inC.
              const float* w = a.weight + ((k * kHW) + ky * a.kernelW + kx) * icpg;
              // Adds one product at a time, channels innermost; another order could round
              // differently.
              for (int32_t c = 0; c < icpg; ++c) v = v + in[c] * w[c];
            }
          }
          out[k] = v;
        }
      }
    }
  }
  return true;
}

}  // namespace ref
}  // namespace ZAI_NS
