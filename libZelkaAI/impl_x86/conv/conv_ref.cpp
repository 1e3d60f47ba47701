// Plain scalar convolution for any geometry (the last resort of the
// selection and the reference the vectorised kernels are held to), and the
// clipped edge routine of the single-output-channel kernels.

#include "impl_x86/conv/conv_kernels.h"

namespace ZAI_NS {
namespace x86 {

// Reads weights in plain order (output channel, ky, kx, input channel) and stores the raw sum:
// a.act is not applied, so a following activation still has to run. A window wholly outside the
// input yields just the bias.
bool convKernelRef(const ConvArgs& a) {
  const int32_t ic = a.inC, oc = a.outC, kH = a.kernelH, kW = a.kernelW;
  for (int32_t oy = 0; oy < a.outH; ++oy) {
    const int32_t iy0 = oy * a.strideH - a.padTop;
    int32_t ky0, ky1;
    convTapRange(iy0, a.inH, kH, a.dilationH, ky0, ky1);
    for (int32_t ox = 0; ox < a.outW; ++ox) {
      const int32_t ix0 = ox * a.strideW - a.padLeft;
      int32_t kx0, kx1;
      convTapRange(ix0, a.inW, kW, a.dilationW, kx0, kx1);
      float* y = a.output + (int64_t(oy) * a.outW + ox) * oc;
      for (int32_t c = 0; c < oc; ++c) {
        float acc = a.bias != nullptr ? a.bias[c] : 0.0f;
        for (int32_t ky = ky0; ky < ky1; ++ky) {
          const int32_t iy = iy0 + ky * a.dilationH;
          for (int32_t kx = kx0; kx < kx1; ++kx) {
            const float* x = a.input + (int64_t(iy) * a.inW + ix0 + kx * a.dilationW) * ic;
            // With kH = kW = 3 and ic = 2, channel 1 at ky = 0, kx = 1 starts at ((3 + 0) * 3 + 1)
            // * 2 = 20.
            const float* w = a.weight + ((int64_t(c) * kH + ky) * kW + kx) * ic;
            for (int32_t k = 0; k < ic; ++k) acc = acc + x[k] * w[k];
          }
        }
        y[c] = acc;
      }
    }
  }
  return true;
}

// Sums only input channel 0 of each tap, so it needs inC == 1; the selection rules pick the 3x1
// and 1x3 kernels that call it under that condition.
void convEdgePixelsOc1(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy) {
  if (end > a.outW) end = a.outW;
  // An empty range must leave column where it is, or the caller would step back over pixels
  // already written.
  if (column >= end) return;
  const int32_t kH = a.kernelH, kW = a.kernelW, ic = a.inC;
  const int32_t iy0 = oy * a.strideH - a.padTop;
  int32_t ky0, ky1;
  convTapRange(iy0, a.inH, kH, a.dilationH, ky0, ky1);
  const float b = a.bias != nullptr ? a.bias[0] : 0.0f;
  for (int32_t x = column; x < end; ++x) {
    const int32_t ix0 = x * a.strideW - a.padLeft;
    int32_t kx0, kx1;
    convTapRange(ix0, a.inW, kW, a.dilationW, kx0, kx1);
    float acc = b;
    for (int32_t ky = ky0; ky < ky1; ++ky) {
      const int32_t iy = iy0 + ky * a.dilationH;
      for (int32_t kx = kx0; kx < kx1; ++kx) {
        const float v = a.input[(int64_t(iy) * a.inW + ix0 + kx * a.dilationW) * ic];
        acc = acc + a.weight[(int64_t(ky) * kW + kx) * ic] * v;
      }
    }
    // The activation is applied here because the vector groups in the same row apply a.act when
    // they store.
    a.output[int64_t(oy) * a.outW + x] = convActScalar(a.act, acc);
  }
  column = end;
}

}  // namespace x86
}  // namespace ZAI_NS
