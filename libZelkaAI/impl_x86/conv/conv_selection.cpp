#include "impl_x86/conv/conv_selection.h"

#include "core/cpu_info.h"
#include "operators/conv.h"

namespace ZAI_NS {
namespace x86 {
namespace {

using K = ConvKernelId;
using LayerKernel = bool (*)(core::Conv&);

struct KernelEntry {
  const char* name;
  LayerKernel layer;
  ConvRawKernel raw;
  uint32_t packCode;
};

// In ConvKernelId order, after kNone.
const KernelEntry kKernels[] = {
    {"convKernel1x1Oc4Sse", static_cast<LayerKernel>(convKernel1x1Oc4Sse), static_cast<ConvRawKernel>(convKernel1x1Oc4Sse), 12},
    {"convKernel1x1Oc8Sse", static_cast<LayerKernel>(convKernel1x1Oc8Sse), static_cast<ConvRawKernel>(convKernel1x1Oc8Sse), 11},
    {"convKernel1x1Oc12Sse", static_cast<LayerKernel>(convKernel1x1Oc12Sse), static_cast<ConvRawKernel>(convKernel1x1Oc12Sse), 10},
    {"convKernel1x1Oc8Avx2", static_cast<LayerKernel>(convKernel1x1Oc8Avx2), static_cast<ConvRawKernel>(convKernel1x1Oc8Avx2), 11},
    {"convKernel1x1Oc16Avx2", static_cast<LayerKernel>(convKernel1x1Oc16Avx2), static_cast<ConvRawKernel>(convKernel1x1Oc16Avx2), 9},
    {"convKernel3x3s1Oc4Sse", static_cast<LayerKernel>(convKernel3x3s1Oc4Sse), static_cast<ConvRawKernel>(convKernel3x3s1Oc4Sse), 25},
    {"convKernel3x3s1Oc8Sse", static_cast<LayerKernel>(convKernel3x3s1Oc8Sse), static_cast<ConvRawKernel>(convKernel3x3s1Oc8Sse), 24},
    {"convKernel3x3s1Oc8Avx2", static_cast<LayerKernel>(convKernel3x3s1Oc8Avx2), static_cast<ConvRawKernel>(convKernel3x3s1Oc8Avx2), 24},
    {"convKernel3x3s1Oc16Avx2", static_cast<LayerKernel>(convKernel3x3s1Oc16Avx2), static_cast<ConvRawKernel>(convKernel3x3s1Oc16Avx2), 22},
    {"convKernel3x3s2In1Oc4Sse", static_cast<LayerKernel>(convKernel3x3s2In1Oc4Sse), static_cast<ConvRawKernel>(convKernel3x3s2In1Oc4Sse), 12},
    {"convKernel3x3s2In1Oc8Avx2", static_cast<LayerKernel>(convKernel3x3s2In1Oc8Avx2), static_cast<ConvRawKernel>(convKernel3x3s2In1Oc8Avx2), 11},
    {"convKernel3x3s2In3Oc4Sse", static_cast<LayerKernel>(convKernel3x3s2In3Oc4Sse), static_cast<ConvRawKernel>(convKernel3x3s2In3Oc4Sse), 12},
    {"convKernel3x3s2In3Oc8Sse", static_cast<LayerKernel>(convKernel3x3s2In3Oc8Sse), static_cast<ConvRawKernel>(convKernel3x3s2In3Oc8Sse), 11},
    {"convKernel3x3s2In3Oc12Sse", static_cast<LayerKernel>(convKernel3x3s2In3Oc12Sse), static_cast<ConvRawKernel>(convKernel3x3s2In3Oc12Sse), 10},
    {"convKernel3x3s2In3Oc8Avx2", static_cast<LayerKernel>(convKernel3x3s2In3Oc8Avx2), static_cast<ConvRawKernel>(convKernel3x3s2In3Oc8Avx2), 11},
    {"convKernelRef", static_cast<LayerKernel>(convKernelRef), static_cast<ConvRawKernel>(convKernelRef), 0},
    {"convKernelOc1Sse", static_cast<LayerKernel>(convKernelOc1Sse), static_cast<ConvRawKernel>(convKernelOc1Sse), 0},
    {"convKernelOc1Avx2", static_cast<LayerKernel>(convKernelOc1Avx2), static_cast<ConvRawKernel>(convKernelOc1Avx2), 0},
    {"convKernel3x1Oc1Sse", static_cast<LayerKernel>(convKernel3x1Oc1Sse), static_cast<ConvRawKernel>(convKernel3x1Oc1Sse), 0},
    {"convKernel3x1Oc1Avx2", static_cast<LayerKernel>(convKernel3x1Oc1Avx2), static_cast<ConvRawKernel>(convKernel3x1Oc1Avx2), 0},
    {"convKernel1x3Oc1Sse", static_cast<LayerKernel>(convKernel1x3Oc1Sse), static_cast<ConvRawKernel>(convKernel1x3Oc1Sse), 0},
    {"convKernel1x3Oc1Avx2", static_cast<LayerKernel>(convKernel1x3Oc1Avx2), static_cast<ConvRawKernel>(convKernel1x3Oc1Avx2), 0},
    {"convKernelGeneralOc4Sse", static_cast<LayerKernel>(convKernelGeneralOc4Sse), static_cast<ConvRawKernel>(convKernelGeneralOc4Sse), 12},
    {"convKernelGeneralOc8Sse", static_cast<LayerKernel>(convKernelGeneralOc8Sse), static_cast<ConvRawKernel>(convKernelGeneralOc8Sse), 11},
    {"convKernelGeneralOc8Avx2", static_cast<LayerKernel>(convKernelGeneralOc8Avx2), static_cast<ConvRawKernel>(convKernelGeneralOc8Avx2), 11},
    {"convKernelGeneralOc16Avx2", static_cast<LayerKernel>(convKernelGeneralOc16Avx2), static_cast<ConvRawKernel>(convKernelGeneralOc16Avx2), 9},
    {"convKernelDilatedOc4Sse", static_cast<LayerKernel>(convKernelDilatedOc4Sse), static_cast<ConvRawKernel>(convKernelDilatedOc4Sse), 12},
    {"convKernelDilatedOc8Sse", static_cast<LayerKernel>(convKernelDilatedOc8Sse), static_cast<ConvRawKernel>(convKernelDilatedOc8Sse), 11},
    {"convKernelDilatedOc8Avx2", static_cast<LayerKernel>(convKernelDilatedOc8Avx2), static_cast<ConvRawKernel>(convKernelDilatedOc8Avx2), 11},
    {"convKernelDilatedOc16Avx2", static_cast<LayerKernel>(convKernelDilatedOc16Avx2), static_cast<ConvRawKernel>(convKernelDilatedOc16Avx2), 9},
    {"x86ConvKernel1x1Oc16", static_cast<LayerKernel>(x86ConvKernel1x1Oc16), static_cast<ConvRawKernel>(x86ConvKernel1x1Oc16), 9},
    {"x86ConvKernel1x1Oc24", static_cast<LayerKernel>(x86ConvKernel1x1Oc24), static_cast<ConvRawKernel>(x86ConvKernel1x1Oc24), 8},
    {"x86ConvKernel1x1Oc32", static_cast<LayerKernel>(x86ConvKernel1x1Oc32), static_cast<ConvRawKernel>(x86ConvKernel1x1Oc32), 7},
    {"x86ConvKernel3x3s1Oc16", static_cast<LayerKernel>(x86ConvKernel3x3s1Oc16), static_cast<ConvRawKernel>(x86ConvKernel3x3s1Oc16), 9},
    {"x86ConvKernel3x3s1Oc24", static_cast<LayerKernel>(x86ConvKernel3x3s1Oc24), static_cast<ConvRawKernel>(x86ConvKernel3x3s1Oc24), 8},
    {"x86ConvKernel3x3s1Oc4", static_cast<LayerKernel>(x86ConvKernel3x3s1Oc4), static_cast<ConvRawKernel>(x86ConvKernel3x3s1Oc4), 12},
    {"x86ConvKernel3x3s2Oc16", static_cast<LayerKernel>(x86ConvKernel3x3s2Oc16), static_cast<ConvRawKernel>(x86ConvKernel3x3s2Oc16), 9},
    {"x86ConvKernel3x3s2d2Oc4", static_cast<LayerKernel>(x86ConvKernel3x3s2d2Oc4), static_cast<ConvRawKernel>(x86ConvKernel3x3s2d2Oc4), 12},
    {"x86ConvKernel3x3s1GeneralOc16", static_cast<LayerKernel>(x86ConvKernel3x3s1GeneralOc16), static_cast<ConvRawKernel>(x86ConvKernel3x3s1GeneralOc16), 9},
    {"x86ConvKernel3x3GeneralOc4", static_cast<LayerKernel>(x86ConvKernel3x3GeneralOc4), static_cast<ConvRawKernel>(x86ConvKernel3x3GeneralOc4), 12},
    {"x86ConvKernel3x3s1In3Oc1", static_cast<LayerKernel>(x86ConvKernel3x3s1In3Oc1), static_cast<ConvRawKernel>(x86ConvKernel3x3s1In3Oc1), 27},
    {"x86ConvKernelFirstLayerOc16", static_cast<LayerKernel>(x86ConvKernelFirstLayerOc16), static_cast<ConvRawKernel>(x86ConvKernelFirstLayerOc16), 22},
    {"x86ConvKernel3x3s1In4Oc3", static_cast<LayerKernel>(x86ConvKernel3x3s1In4Oc3), static_cast<ConvRawKernel>(x86ConvKernel3x3s1In4Oc3), 34},
};
static_assert(sizeof(kKernels) / sizeof(kKernels[0]) == size_t(K::kCount) - 1);

const KernelEntry* entryOf(ConvKernelId id) {
  const int32_t i = static_cast<int32_t>(id);
  if (i <= 0 || i >= static_cast<int32_t>(K::kCount)) return nullptr;
  return &kKernels[i - 1];
}

bool dilated(const ConvShape& s) { return s.dilationW > 1 || s.dilationH > 1; }
bool is3x3(const ConvShape& s) { return s.kernelH == 3 && s.kernelW == 3; }
bool is1x1(const ConvShape& s) { return s.kernelH == 1 && s.kernelW == 1; }
bool allPads(const ConvShape& s, int32_t p) {
  return s.padLeft == p && s.padRight == p && s.padTop == p && s.padBottom == p;
}
// 9..15 channels run in one 16-wide block.
bool count16(int32_t oc) { return oc % 16 == 0 || (oc >= 9 && oc <= 15); }
bool count24(int32_t oc) { return oc % 24 == 0 || (oc >= 17 && oc <= 23); }
bool count32(int32_t oc) { return oc % 32 == 0 || (oc >= 25 && oc <= 31); }

// Rule 2.2's first-layer kernels for either path, or kNone to go on.
ConvKernelId firstLayerRule(const ConvShape& s, bool avx2) {
  if (!(s.strideH == 2 && s.strideW == 2 && s.padLeft == 1)) return K::kNone;
  const int32_t oc = s.outC;
  if (s.inC == 3) {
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
bool pointwise(const ConvShape& s) {
  return is1x1(s) && s.strideH == 1 && s.strideW == 1 && allPads(s, 0);
}

}  // namespace

const char* convKernelName(ConvKernelId id) {
  const KernelEntry* e = entryOf(id);
  return e != nullptr ? e->name : "none";
}

uint32_t convKernelPackCode(ConvKernelId id) {
  const KernelEntry* e = entryOf(id);
  return e != nullptr ? e->packCode : 0;
}

ConvShape convShapeOf(const core::Conv& layer) {
  ConvShape s;
  const Tensor* in = layer.inputs.empty() ? nullptr : layer.inputs[0];
  const Tensor* out = layer.outputs.empty() ? nullptr : layer.outputs[0];
  if (in != nullptr) {
    s.inH = int32_t(in->h);
    s.inW = int32_t(in->w);
    s.inC = int32_t(in->c);
    s.inputFloat = in->fp32 != nullptr;
    s.inputU8 = in->u8 != nullptr;
  }
  if (out != nullptr) {
    s.outH = int32_t(out->h);
    s.outW = int32_t(out->w);
    s.outC = int32_t(out->c);
  }
  s.kernelW = layer.kernelW;
  s.kernelH = layer.kernelH;
  s.padLeft = layer.padLeft;
  s.padRight = layer.padRight;
  s.padTop = layer.padTop;
  s.padBottom = layer.padBottom;
  s.strideW = layer.strideW;
  s.strideH = layer.strideH;
  s.dilationW = layer.dilationW;
  s.dilationH = layer.dilationH;
  return s;
}

ConvKernelId selectX86ConvKernelId(const ConvShape& s, bool avxFma) {
  if (!avxFma) return K::kNone;
  const int32_t oc = s.outC, ic = s.inC, W = s.outW;
  const int32_t sW = s.strideW, sH = s.strideH, dW = s.dilationW, dH = s.dilationH;
  const int32_t pL = s.padLeft, pR = s.padRight;
  if (s.kernelW == 1 && s.kernelH == 1 && sW == 1 && dH == 1) {
    // The 1x1 kernels read input pixel q for output pixel q.
    if (sH != 1 || !allPads(s, 0)) return K::kNone;
    if (W >= 4 && count32(oc)) return K::kX86ConvKernel1x1Oc32;
    if (W >= 4 && count24(oc)) return K::kX86ConvKernel1x1Oc24;
    if (count16(oc)) return K::kX86ConvKernel1x1Oc16;
    return K::kNone;
  }
  if (!is3x3(s) || W < 4) return K::kNone;
  if ((count16(oc) || oc == 36) && sW == 2 && sH == 2 && dW == 1 && dH == 1 && pR == 1 &&
      (ic == 1 || ic == 3) && pL <= 1 && (s.inputFloat || s.inputU8))
    return K::kX86ConvKernelFirstLayerOc16;
  if (oc == 3) {
    if (W % 32 == 0 && ic == 4 && sW == 1 && dW == 1 && pL == 1 && pR <= 1 && dH == 1)
      return K::kX86ConvKernel3x3s1In4Oc3;
    if (sW == 1 && pL == 1 && dW == 1) return K::kX86ConvKernel3x3s1Oc4;
    if (sW == 2 && pL == 2 && dW == 2) return K::kX86ConvKernel3x3s2d2Oc4;
    return K::kX86ConvKernel3x3GeneralOc4;
  }
  if (count24(oc) && sW == 1 && pL == 1 && dW == 1) return K::kX86ConvKernel3x3s1Oc24;
  if (count16(oc) && sW == 1)
    return (pL == 1 && dW == 1) ? K::kX86ConvKernel3x3s1Oc16 : K::kX86ConvKernel3x3s1GeneralOc16;
  if (count16(oc) && s.inputFloat && sW == 2 && sH == 2 && pL == 1 && pR == 1 && dW == 1)
    return K::kX86ConvKernel3x3s2Oc16;
  if (oc == 1) {
    if (ic == 3 && sW == 1 && pL == 1 && dH == 1 && dW == 1 && pR <= 1 && W >= 48) return K::kX86ConvKernel3x3s1In3Oc1;
    return K::kNone;
  }
  if (sW == 1 && pL == 1 && dW == 1) return K::kX86ConvKernel3x3s1Oc4;
  if (oc > 4) return K::kNone;
  if (sW == 2 && pL == 2 && dW == 2) return K::kX86ConvKernel3x3s2d2Oc4;
  return K::kX86ConvKernel3x3GeneralOc4;
}

ConvKernelId selectConvKernelSseId(const ConvShape& s) {
  const int32_t oc = s.outC, ic = s.inC;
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
    if (oc >= 4) return K::kConvKernel1x1Oc4Sse;
  }
  if (oc % 8 == 0) return K::kConvKernelGeneralOc8Sse;
  return K::kConvKernelGeneralOc4Sse;
}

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
    if (ic == 1 && s.strideH == 1 && s.kernelH == 3 && s.kernelW == 1) return K::kConvKernel3x1Oc1Avx2;
    if (ic == 1) return K::kConvKernelOc1Sse;
    if (ic >= 8) return K::kConvKernelOc1Avx2;
    return K::kConvKernelOc1Sse;
  }
  if (pointwise(s)) {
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

ConvKernelId chooseConvKernelId(const ConvShape& s, bool avxFma, bool avx2Fma) {
  const ConvKernelId tiled = selectX86ConvKernelId(s, avxFma);
  return tiled != K::kNone ? tiled : chooseSimdConvKernelId(s, avx2Fma);
}

ConvKernelId selectX86ConvKernelId(const core::Conv& layer) {
  return selectX86ConvKernelId(convShapeOf(layer), hasAvxFma());
}

ConvKernelId chooseSimdConvKernel(const core::Conv& layer) {
  return chooseSimdConvKernelId(convShapeOf(layer), hasAvx2Fma());
}

ConvKernelId chooseConvKernel(const core::Conv& layer) {
  return chooseConvKernelId(convShapeOf(layer), hasAvxFma(), hasAvx2Fma());
}

bool runConvKernel(core::Conv& layer, ConvKernelId id) {
  const KernelEntry* e = entryOf(id);
  return e != nullptr && e->layer(layer);
}

bool runConvKernel(const ConvArgs& args, ConvKernelId id) {
  const KernelEntry* e = entryOf(id);
  return e != nullptr && e->raw(args);
}

bool selectX86ConvKernel(core::Conv& layer, RunEnv* env) {
  (void)env;
  const ConvKernelId id = selectX86ConvKernelId(layer);
  return id != K::kNone && runConvKernel(layer, id);
}

bool selectConvKernelAvx2(core::Conv& layer) {
  return runConvKernel(layer, selectConvKernelAvx2Id(convShapeOf(layer)));
}

bool selectConvKernelSse(core::Conv& layer) {
  return runConvKernel(layer, selectConvKernelSseId(convShapeOf(layer)));
}

}  // namespace x86
}  // namespace ZAI_NS
