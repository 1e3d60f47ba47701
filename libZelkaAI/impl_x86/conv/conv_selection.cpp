/*
 * Turns a layer's shape and the processor flags into a kernel id, and an id into its table row.
 * chooseConvKernelId asks the register-tiled rules first and falls back to the AVX2 or SSE rules
 * when they answer kNone. The rules are ordered if-chains in which the first match wins, so moving
 * a line can change the kernel for shapes that fit several. runConvKernel then calls the row's raw
 * function. The only state is the constant table, whose order must follow the id enum.
 */
#include "impl_x86/conv/conv_selection.h"

namespace ZAI_NS {
namespace x86 {
namespace {

using K = ConvKernelId;

// In ConvKernelId order, after kNone.
constexpr ConvKernelInfo kKernels[] = {
#define ZAI_CONV_ROW(id, kernel, isa, pack, fuse, input) \
  {#kernel, ConvIsa::isa, pack, ConvFuse::fuse, ConvInput::input, kernel},
    ZAI_CONV_KERNEL_LIST(ZAI_CONV_ROW)
#undef ZAI_CONV_ROW
};
// kNone has no row, hence the minus one; convKernelInfo relies on this when it indexes with id -
// 1.
static_assert(sizeof(kKernels) / sizeof(kKernels[0]) == size_t(K::kCount) - 1);

bool dilated(const ConvShape& s) { return s.dilationW > 1 || s.dilationH > 1; }
bool is3x3(const ConvShape& s) { return s.kernelH == 3 && s.kernelW == 3; }
bool is1x1(const ConvShape& s) { return s.kernelH == 1 && s.kernelW == 1; }
bool allPads(const ConvShape& s, int32_t p) {
  return s.padLeft == p && s.padRight == p && s.padTop == p && s.padBottom == p;
}
// 9..15 channels run in one 16-wide block.
bool count16(int32_t oc) { return oc % 16 == 0 || (oc >= 9 && oc <= 15); }
// 48 satisfies this and count16, so the order in which callers test them decides the kernel.
bool count24(int32_t oc) { return oc % 24 == 0 || (oc >= 17 && oc <= 23); }
bool count32(int32_t oc) { return oc % 32 == 0 || (oc >= 25 && oc <= 31); }

// The 3x3 stride-2 first-layer kernels (1 or 3 input channels, left pad 1)
// for either path, or kNone to go on.
ConvKernelId firstLayerRule(const ConvShape& s, bool avx2) {
  // The kernel size is not tested here; both callers check is3x3 first.
  if (!(s.strideH == 2 && s.strideW == 2 && s.padLeft == 1)) return K::kNone;
  const int32_t oc = s.outC;
  if (s.inC == 3) {
    // With AVX2, 24 channels stop here; on the SSE path they reach the multiple-of-12 rule. Of the
    // rest, 6 and up take the Oc8 kernel and 5 or fewer the Oc4 one.
    if (avx2 && oc % 8 == 0) return K::kConvKernel3x3s2In3Oc8Avx2;
    if (oc % 12 == 0) return K::kConvKernel3x3s2In3Oc12Sse;
    if (oc >= 6) return K::kConvKernel3x3s2In3Oc8Sse;
    return K::kConvKernel3x3s2In3Oc4Sse;
  }
  if (s.inC == 1) {
    if (avx2 && oc % 8 == 0) return K::kConvKernel3x3s2In1Oc8Avx2;
    return K::kConvKernel3x3s2In1Oc4Sse;
  }
  return K::kNone;
}

// A pointwise kernel reads input pixel p for output pixel p: only a layer
// without pads (and stride 1) has the same plane on both sides.
bool pointwise(const ConvShape& s) { return is1x1(s) && s.strideH == 1 && s.strideW == 1 && allPads(s, 0); }

}  // namespace

const ConvKernelInfo* convKernelInfo(ConvKernelId id) {
  const int32_t i = static_cast<int32_t>(id);
  if (i <= 0 || i >= static_cast<int32_t>(K::kCount)) return nullptr;
  return &kKernels[i - 1];
}

const char* convKernelName(ConvKernelId id) {
  const ConvKernelInfo* e = convKernelInfo(id);
  return e != nullptr ? e->name : "none";
}

// A result of 0 does not mean "no kernel": the reference and single-output kernels also use pack
// code 0.
uint32_t convKernelPackCode(ConvKernelId id) {
  const ConvKernelInfo* e = convKernelInfo(id);
  return e != nullptr ? e->packCode : 0;
}

// kNone means declined, and the caller then tries the SIMD rules. Special shapes come before
// general ones throughout.
ConvKernelId selectX86ConvKernelId(const ConvShape& s, bool avxFma) {
  if (!avxFma) return K::kNone;
  const int32_t oc = s.outC, ic = s.inC, W = s.outW;
  const int32_t sW = s.strideW, sH = s.strideH, dW = s.dilationW, dH = s.dilationH;
  const int32_t pL = s.padLeft, pR = s.padRight;
  if (s.kernelW == 1 && s.kernelH == 1 && sW == 1 && dH == 1) {
    // The 1x1 kernels read input pixel q for output pixel q.
    if (sH != 1 || !allPads(s, 0)) return K::kNone;
    // Widest block first: 96 channels fit all three counts and take Oc32, 48 take Oc24. Rows under
    // 4 pixels can still use Oc16, so 32 channels at W = 2 end there.
    if (W >= 4 && count32(oc)) return K::kX86ConvKernel1x1Oc32;
    if (W >= 4 && count24(oc)) return K::kX86ConvKernel1x1Oc24;
    if (count16(oc)) return K::kX86ConvKernel1x1Oc16;
    if (oc == 4) return K::kX86ConvKernel1x1Oc4;
    return K::kNone;
  }
  if (!is3x3(s) || W < 4) return K::kNone;
  // Tested ahead of the other 3x3 rules, so a matching stride-2 input layer is caught here; 36
  // channels are admitted by this rule although count16 rejects them.
  if ((count16(oc) || oc == 36) && sW == 2 && sH == 2 && dW == 1 && dH == 1 && pR == 1 && (ic == 1 || ic == 3) &&
      pL <= 1 && (s.inputFloat || s.inputU8))
    return K::kX86ConvKernelFirstLayerOc16;
  if (oc == 3) {
    if (W % 32 == 0 && ic == 4 && sW == 1 && dW == 1 && pL == 1 && pR <= 1 && dH == 1)
      return K::kX86ConvKernel3x3s1In4Oc3;
    if (sW == 1 && pL == 1 && dW == 1) return K::kX86ConvKernel3x3s1Oc4;
    if (sW == 2 && pL == 2 && dW == 2) return K::kX86ConvKernel3x3s2d2Oc4;
    return K::kX86ConvKernel3x3GeneralOc4;
  }
  // Must precede the count16 rule: 48 channels with left pad 1 run as Oc24, while with left pad 0
  // they fall through to the general Oc16 kernel.
  if (count24(oc) && sW == 1 && pL == 1 && dW == 1) return K::kX86ConvKernel3x3s1Oc24;
  if (count16(oc) && sW == 1)
    return (pL == 1 && dW == 1) ? K::kX86ConvKernel3x3s1Oc16 : K::kX86ConvKernel3x3s1GeneralOc16;
  if (count16(oc) && s.inputFloat && sW == 2 && sH == 2 && pL == 1 && pR == 1 && dW == 1)
    return K::kX86ConvKernel3x3s2Oc16;
  if (oc == 1) {
    if (ic == 3 && sW == 1 && pL == 1 && dH == 1 && dW == 1 && pR <= 1 && W >= 48) return K::kX86ConvKernel3x3s1In3Oc1;
    return K::kNone;
  }
  // Placed before the oc > 4 cut-off so that counts no wider rule took, such as 8 or 20, still get
  // the Oc4 kernel.
  if (sW == 1 && pL == 1 && dW == 1) return K::kX86ConvKernel3x3s1Oc4;
  if (oc > 4) return K::kNone;
  if (sW == 2 && pL == 2 && dW == 2) return K::kX86ConvKernel3x3s2d2Oc4;
  return K::kX86ConvKernel3x3GeneralOc4;
}

ConvKernelId selectConvKernelSseId(const ConvShape& s) {
  const int32_t oc = s.outC, ic = s.inC;
  // Dilation is settled first because the kernels chosen below, such as the general ones, read
  // each kernel row as a contiguous run. Counts that are not multiples of 4 go to the scalar
  // kernel.
  if (dilated(s)) {
    if (oc % 8 == 0) return K::kConvKernelDilatedOc8Sse;
    if (oc % 4 == 0) return K::kConvKernelDilatedOc4Sse;
    return K::kConvKernelRef;
  }
  if (is3x3(s)) {
    if (s.strideH == 1 && s.strideW == 1 && allPads(s, 1)) {
      if (oc >= 5) return K::kConvKernel3x3s1Oc8Sse;
      if (oc >= 2) return K::kConvKernel3x3s1Oc4Sse;
    }
    // Reached by 3x3 layers with other strides or pads, and by one-channel output; kNone lets the
    // remaining rules decide.
    const ConvKernelId first = firstLayerRule(s, false);
    if (first != K::kNone) return first;
  }
  if (oc == 1) {
    if (ic == 1 && s.strideW == 1 && s.kernelH == 1 && s.kernelW == 3) return K::kConvKernel1x3Oc1Sse;
    if (ic == 1 && s.strideH == 1 && s.kernelH == 3 && s.kernelW == 1) return K::kConvKernel3x1Oc1Sse;
    return K::kConvKernelOc1Sse;
  }
  if (pointwise(s)) {
    if (oc % 12 == 0) return K::kConvKernel1x1Oc12Sse;
    if (oc >= 8) return K::kConvKernel1x1Oc8Sse;
    // 2 and 3 channels match no pointwise rule and drop to the general Oc4 kernel.
    if (oc >= 4) return K::kConvKernel1x1Oc4Sse;
  }
  if (oc % 8 == 0) return K::kConvKernelGeneralOc8Sse;
  return K::kConvKernelGeneralOc4Sse;
}

// Same order as the SSE list, but it returns SSE kernels where the channel count is too small for
// the 8-wide ones.
ConvKernelId selectConvKernelAvx2Id(const ConvShape& s) {
  const int32_t oc = s.outC, ic = s.inC;
  if (dilated(s)) {
    if (oc % 16 == 0) return K::kConvKernelDilatedOc16Avx2;
    if (oc % 8 == 0) return K::kConvKernelDilatedOc8Avx2;
    if (oc % 4 == 0) return K::kConvKernelDilatedOc4Sse;
    return K::kConvKernelRef;
  }
  if (is3x3(s)) {
    if (s.strideH == 1 && s.strideW == 1 && allPads(s, 1)) {
      if (oc % 16 == 0) return K::kConvKernel3x3s1Oc16Avx2;
      if (oc >= 8) return K::kConvKernel3x3s1Oc8Avx2;
      if (oc >= 5) return K::kConvKernel3x3s1Oc8Sse;
      if (oc >= 2) return K::kConvKernel3x3s1Oc4Sse;
    }
    const ConvKernelId first = firstLayerRule(s, true);
    if (first != K::kNone) return first;
  }
  if (oc == 1) {
    if (ic == 1 && s.strideW == 1 && s.kernelH == 1 && s.kernelW == 3) return K::kConvKernel1x3Oc1Avx2;
    // strideW is left open: convOneChannel works pixel by pixel when it is not 1.
    if (ic == 1 && s.strideH == 1 && s.kernelH == 3 && s.kernelW == 1) return K::kConvKernel3x1Oc1Avx2;
    if (ic == 1) return K::kConvKernelOc1Sse;
    if (ic >= 8) return K::kConvKernelOc1Avx2;
    return K::kConvKernelOc1Sse;
  }
  if (pointwise(s)) {
    // Pointwise layers take the 16-wide kernel from 16 channels up, while the general rule wants a
    // multiple of 16: 20 channels give 1x1 Oc16 here, but General Oc8 for a 5x5 kernel.
    if (oc >= 16) return K::kConvKernel1x1Oc16Avx2;
    if (oc >= 8) return K::kConvKernel1x1Oc8Avx2;
    if (oc >= 4) return K::kConvKernel1x1Oc4Sse;
  }
  if (oc % 16 == 0) return K::kConvKernelGeneralOc16Avx2;
  if (oc >= 8) return K::kConvKernelGeneralOc8Avx2;
  return K::kConvKernelGeneralOc4Sse;
}

ConvKernelId chooseSimdConvKernelId(const ConvShape& s, bool avx2Fma) {
  if (s.outC == 1 && s.inC == 2 && s.dilationW == 1 && s.dilationH == 1) return K::kConvKernelOc1Sse;
  return avx2Fma ? selectConvKernelAvx2Id(s) : selectConvKernelSseId(s);
}

// Both SIMD rule lists end in a real kernel, so the result is not kNone and always has a table
// row.
ConvKernelId chooseConvKernelId(const ConvShape& s, bool avxFma, bool avx2Fma) {
  const ConvKernelId tiled = selectX86ConvKernelId(s, avxFma);
  return tiled != K::kNone ? tiled : chooseSimdConvKernelId(s, avx2Fma);
}

// args must already hold weights in the layout named by the row's packCode, and the processor must
// support its isa; neither is checked here. False can also come from the kernel itself, as when
// convGeneral gets no bias block.
bool runConvKernel(const ConvArgs& args, ConvKernelId id) {
  const ConvKernelInfo* e = convKernelInfo(id);
  return e != nullptr && e->raw(args);
}

}  // namespace x86
}  // namespace ZAI_NS
