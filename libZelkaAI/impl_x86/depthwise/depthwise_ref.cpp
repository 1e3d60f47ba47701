// Scalar depthwise kernels: any channel count at dilation 1, and any dilation.
// Weights in the all-channels-per-tap order: (ky * kW + kx) * C + c.

#include "impl_x86/depthwise/depthwise_kernels.h"

namespace ZAI_NS {
namespace ref {
namespace {

// Output channel c is built from input channel c alone, and input pixels are stepped by outC, so
// inC must equal outC. The fused activation is not applied here.
bool depthwiseScalar(const x86::DepthwiseArgs& a, int32_t dH, int32_t dW) {
  const int32_t C = a.outC;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    // With iy0 -2, height 5, three taps and dilation 2, the range is 1 to 3 exclusive: taps 1 and
    // 2 read rows 0 and 2.
    x86::windowRange(iy0, a.inH, a.kernelH, dH, ky0, ky1);
    for (int32_t x = 0; x < a.outW; ++x) {
      const int32_t ix0 = x * a.strideW - a.padLeft;
      int32_t kx0, kx1;
      x86::windowRange(ix0, a.inW, a.kernelW, dW, kx0, kx1);
      float* out = a.output + (static_cast<int64_t>(oy) * a.outW + x) * C;
      for (int32_t c = 0; c < C; ++c) {
        // Starts from the bias, so a window that lies wholly in the padding yields just that.
        float v = a.bias ? a.bias[c] : 0.0f;
        for (int32_t ky = ky0; ky < ky1; ++ky) {
          const int64_t iy = iy0 + ky * dH;
          for (int32_t kx = kx0; kx < kx1; ++kx) {
            const int64_t ix = ix0 + kx * dW;
            v = v + a.input[(iy * a.inW + ix) * C + c] * a.weight[(ky * a.kernelW + kx) * static_cast<int64_t>(C) + c];
          }
        }
        out[c] = v;
      }
    }
  }
  return true;
}

}  // namespace

bool depthwiseKernelRef(const x86::DepthwiseArgs& a) { return depthwiseScalar(a, 1, 1); }

bool depthwiseKernelDilated(const x86::DepthwiseArgs& a) {
  // A dilation below 1 counts as 1, which keeps the tap step in line with windowRange, where such
  // values also mean 1.
  return depthwiseScalar(a, a.dilationH < 1 ? 1 : a.dilationH, a.dilationW < 1 ? 1 : a.dilationW);
}

}  // namespace ref
}  // namespace ZAI_NS
