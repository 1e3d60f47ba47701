/*
 * Maps a layer's shape and an instruction-set flag to a kernel id without touching any buffer. The
 * selector first separates dilated, grouped and plain depthwise shapes, then passes channel counts
 * to a helper whose tests run from preferred to fallback, so their order is part of the result.
 * The choice also fixes the weight layout, so weights have to be packed for the id returned here.
 * A separate switch turns ids into printable names.
 */
#include "impl_x86/depthwise/depthwise_selection.h"

namespace ZAI_NS {
namespace x86 {
namespace {

using K = DepthwiseKernelId;

// Counts are per group. Blocks of output channels are tried before input-channel vectors: with
// AVX2, 24 outputs per group fail the test for 16 and take the 8-block kernel, while 12 fall
// through to the SSE 4-block one.
K groupedKernel(int32_t ocpg, int32_t icpg, bool avx2) {
  if (avx2) {
    if (ocpg % 16 == 0) return K::GroupOc16Avx2;
    if (ocpg % 8 == 0) return K::GroupOc8Avx2;
  } else if (ocpg % 8 == 0) {
    return K::GroupOc8Sse;
  }
  if (ocpg % 4 == 0) return K::GroupOc4Sse;
  // Odd output counts go to the scalar kernel whatever icpg is. The input-channel kernels below
  // therefore see counts such as 2, 6 or 10; 6 outputs with 12 inputs give GroupIc4Sse.
  if ((ocpg & 1) != 0) return K::GroupRef;
  if (avx2 && icpg % 8 == 0) return K::GroupIc8Avx2;
  if (icpg % 4 == 0) return K::GroupIc4Sse;
  return K::GroupRef;
}

K kernel3x3s1(int32_t oc, bool avx2) {
  if (avx2 && oc % 16 == 0) return K::Depthwise3x3s1C16Avx2;
  if (avx2 && oc % 8 == 0) return K::Depthwise3x3s1C8Avx2;
  if (oc % 12 == 0) return K::Depthwise3x3s1C12Sse;
  // Not limited to multiples of 8, because the skeleton moves its last block back. Ten channels
  // run as blocks starting at 0 and 2.
  if (oc >= 8) return K::Depthwise3x3s1C8Sse;
  if (oc % 4 == 0) return K::Depthwise3x3s1C4Sse;
  if (oc < 3) return K::DepthwiseRef;
  // What is left is 3, 5, 6 and 7: three channels take the narrow path of the 4-block kernel, the
  // others an overlapping last block.
  return K::Depthwise3x3s1C4Sse;
}

// Unlike the 3x3 chain, this one gives a vector kernel only to exact multiples of a block: 20
// channels use the SSE 4-block kernel, 10 the scalar one.
K kernelGeneral(int32_t oc, bool avx2) {
  if (avx2 && oc % 16 == 0) return K::DepthwiseGeneralC16Avx2;
  if (avx2 && oc % 8 == 0) return K::DepthwiseGeneralC8Avx2;
  if (oc % 12 == 0) return K::DepthwiseGeneralC12Sse;
  if (!avx2 && oc % 8 == 0) return K::DepthwiseGeneralC8Sse;
  if (oc % 4 == 0) return K::DepthwiseGeneralC4Sse;
  return K::DepthwiseRef;
}

}  // namespace

DepthwiseKernelId selectDepthwiseKernelId(const DepthwiseShape& s, bool avx2Table) {
  // One input channel per output channel; anything else is a grouped layer,
  // whatever the group count says (the depthwise kernels index the input
  // with the output's channel count).
  const bool depthwise = s.group == s.outC && s.inC == s.outC;
  // Tested before everything else because the blocked depthwise skeletons clip and step their
  // windows at dilation 1.
  if (s.dilationW > 1 || s.dilationH > 1) {
    // The grouped reference honours dilation; the dilated depthwise kernel
    // would read output channel c from input channel c.
    return depthwise ? K::DepthwiseDilated : K::GroupRef;
  }
  if (!depthwise) {
    // Keeps a zero group count away from the divisions below.
    if (s.group < 1) return K::GroupRef;
    return groupedKernel(s.outC / s.group, s.inC / s.group, avx2Table);
  }
  if (s.kernelW == 3 && s.kernelH == 3 && s.strideW == 1 && s.strideH == 1) return kernel3x3s1(s.outC, avx2Table);
  return kernelGeneral(s.outC, avx2Table);
}

const char* depthwiseKernelName(DepthwiseKernelId id) {
  switch (id) {
    case K::DepthwiseDilated:
      return "depthwiseKernelDilated";
    case K::DepthwiseRef:
      return "depthwiseKernelRef";
    case K::Depthwise3x3s1C4Sse:
      return "depthwiseKernel3x3s1C4Sse";
    case K::Depthwise3x3s1C8Sse:
      return "depthwiseKernel3x3s1C8Sse";
    case K::Depthwise3x3s1C12Sse:
      return "depthwiseKernel3x3s1C12Sse";
    case K::Depthwise3x3s1C8Avx2:
      return "depthwiseKernel3x3s1C8Avx2";
    case K::Depthwise3x3s1C16Avx2:
      return "depthwiseKernel3x3s1C16Avx2";
    case K::DepthwiseGeneralC4Sse:
      return "depthwiseKernelGeneralC4Sse";
    case K::DepthwiseGeneralC8Sse:
      return "depthwiseKernelGeneralC8Sse";
    case K::DepthwiseGeneralC12Sse:
      return "depthwiseKernelGeneralC12Sse";
    case K::DepthwiseGeneralC8Avx2:
      return "depthwiseKernelGeneralC8Avx2";
    case K::DepthwiseGeneralC16Avx2:
      return "depthwiseKernelGeneralC16Avx2";
    case K::GroupRef:
      return "groupConvKernelRef";
    case K::GroupIc4Sse:
      return "groupConvKernelIc4Sse";
    case K::GroupIc8Avx2:
      return "groupConvKernelIc8Avx2";
    case K::GroupOc4Sse:
      return "groupConvKernelOc4Sse";
    case K::GroupOc8Sse:
      return "groupConvKernelOc8Sse";
    case K::GroupOc8Avx2:
      return "groupConvKernelOc8Avx2";
    case K::GroupOc16Avx2:
      return "groupConvKernelOc16Avx2";
  }
  // Reached only by a value that matches no enumerator, such as a bad cast.
  return "unknown";
}

}  // namespace x86
}  // namespace ZAI_NS
