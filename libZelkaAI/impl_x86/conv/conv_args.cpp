#include <cstring>

#include "core/aligned_calloc.h"
#include "impl_x86/conv/conv_kernels.h"
#include "operators/activation.h"
#include "operators/conv.h"
#include "operators/fused_activation.h"

namespace ZAI_NS {
namespace x86 {

float* convScratch(size_t floats) {
  return static_cast<float*>(alignedCalloc(uint64_t(floats) * sizeof(float), kTensorAlignment, -1));
}

void convScratchFree(float* p) { alignedFree(p); }

float* convBiasBlock(const ConvArgs& a, int32_t b) {
  const int32_t blocks = (a.outC + b - 1) / b;
  float* block = convScratch(size_t(blocks > 0 ? blocks : 1) * size_t(b));
  if (block != nullptr && a.bias != nullptr)
    std::memcpy(block, a.bias, sizeof(float) * size_t(a.outC));
  return block;
}

// The helpers need the follower; a raw call without one applies the same
// formulas here.
void convActivate8(const ConvActivation& act, float* p) {
  if (act.layer != nullptr) {
    applyFusedActivation8(act.layer, p);
    return;
  }
  for (int i = 0; i < 8; ++i) p[i] = convActScalar(act, p[i]);
}

void convActivate16(const ConvActivation& act, float* p) {
  if (act.layer != nullptr) {
    applyFusedActivation16(act.layer, p);
    return;
  }
  for (int i = 0; i < 16; ++i) p[i] = convActScalar(act, p[i]);
}

void convActivate8x4(const ConvActivation& act, float* p0, float* p1, float* p2, float* p3) {
  if (act.layer != nullptr) {
    applyFusedActivation8x4(act.layer, p0, p1, p2, p3);
    return;
  }
  for (float* p : {p0, p1, p2, p3}) convActivate8(act, p);
}

void convActivate16x4(const ConvActivation& act, float* p0, float* p1, float* p2, float* p3) {
  if (act.layer != nullptr) {
    applyFusedActivation16x4(act.layer, p0, p1, p2, p3);
    return;
  }
  for (float* p : {p0, p1, p2, p3}) convActivate16(act, p);
}

bool runConvKernel(core::Conv& layer, uint32_t packCode, ConvFuse fuse, ConvRawKernel kernel,
                   bool firstLayerInput) {
  ConvArgs a;
  if (fuse != ConvFuse::kNone) {
    const bool reluOnly = fuse == ConvFuse::kReluApplied;
    const FusedFlag flag = fuse == ConvFuse::kDisabled ? FusedFlag::Disabled : FusedFlag::Applied;
    const simd::Activation* act = takeFusedActivation(layer, reluOnly, flag);
    if (act != nullptr) {
      a.act.layer = act;
      a.act.kind = act->kind;
      a.act.alpha = act->kind == 2 ? act->boundedReluMax : act->leakySlope;
    }
  }
  if (layer.inputs.empty() || layer.outputs.empty() || layer.weight == nullptr) return false;
  Tensor* in = layer.inputs[0];
  Tensor* out = layer.outputs[0];
  if (in == nullptr || out == nullptr) return false;
  if (firstLayerInput) {
    // The float buffer as it is; without one, the 8-bit rows.
    a.input = in->fp32;
    if (a.input == nullptr) {
      a.inputU8 = in->u8;
      a.zeroPoint = in->zeroPoint[0];
      a.scale = in->scale[0];
    }
    if (a.input == nullptr && a.inputU8 == nullptr) return false;
  } else {
    // An 8-bit-only tensor here would be read as zeros.
    if (in->fp32 == nullptr && in->u8 != nullptr) return false;
    a.input = in->fp32Data(0);
    if (a.input == nullptr) return false;
  }
  a.output = out->fp32Data(0);
  a.weight = layer.weight->fp32Data(packCode);
  if (a.output == nullptr || a.weight == nullptr) return false;
  a.bias = layer.bias != nullptr ? layer.bias->fp32Data(0) : nullptr;
  a.inH = int32_t(in->h);
  a.inW = int32_t(in->w);
  a.inC = int32_t(in->c);
  a.outH = int32_t(out->h);
  a.outW = int32_t(out->w);
  a.outC = int32_t(out->c);
  a.kernelH = layer.kernelH;
  a.kernelW = layer.kernelW;
  a.padLeft = layer.padLeft;
  a.padRight = layer.padRight;
  a.padTop = layer.padTop;
  a.padBottom = layer.padBottom;
  a.strideW = layer.strideW;
  a.strideH = layer.strideH;
  a.dilationW = layer.dilationW;
  a.dilationH = layer.dilationH;
  if (a.strideW < 1 || a.strideH < 1 || a.outC < 1 || a.inC < 1) return false;
  return kernel(a);
}

}  // namespace x86
}  // namespace ZAI_NS
