#include <cstring>
#include <initializer_list>

#include "core/aligned_calloc.h"
#include "impl_x86/conv/conv_kernels.h"
#include "impl_x86/activation/fused_store.h"

namespace ZAI_NS {
namespace x86 {

float* convScratch(size_t floats) {
  return static_cast<float*>(alignedCalloc(uint64_t(floats) * sizeof(float), kTensorAlignment, -1));
}

void convScratchFree(float* p) { alignedFree(p); }

float* convBiasBlock(const ConvArgs& a, int32_t b) {
  const int32_t blocks = (a.outC + b - 1) / b;
  float* block = convScratch(size_t(blocks > 0 ? blocks : 1) * size_t(b));
  if (block != nullptr && a.bias != nullptr) std::memcpy(block, a.bias, sizeof(float) * size_t(a.outC));
  return block;
}

namespace {

// The follower's fields as the store helpers read them: alpha is the bound
// of kind 2 and the slope of kind 6.
FusedActivation storeForm(const ConvActivation& act) {
  FusedActivation f;
  f.kind = act.kind;
  f.boundedReluMax = act.alpha;
  f.leakySlope = act.alpha;
  return f;
}

}  // namespace

// With the follower known, the shared store helpers; a raw call without one
// applies the scalar formulas here.
void convActivate8(const ConvActivation& act, float* p) {
  if (act.layer != nullptr) {
    applyFusedActivation8(storeForm(act), p);
    return;
  }
  for (int i = 0; i < 8; ++i) p[i] = convActScalar(act, p[i]);
}

void convActivate16(const ConvActivation& act, float* p) {
  if (act.layer != nullptr) {
    applyFusedActivation16(storeForm(act), p);
    return;
  }
  for (int i = 0; i < 16; ++i) p[i] = convActScalar(act, p[i]);
}

void convActivate8x4(const ConvActivation& act, float* p0, float* p1, float* p2, float* p3) {
  if (act.layer != nullptr) {
    applyFusedActivation8x4(storeForm(act), p0, p1, p2, p3);
    return;
  }
  for (float* p : {p0, p1, p2, p3}) convActivate8(act, p);
}

void convActivate16x4(const ConvActivation& act, float* p0, float* p1, float* p2, float* p3) {
  if (act.layer != nullptr) {
    applyFusedActivation16x4(storeForm(act), p0, p1, p2, p3);
    return;
  }
  for (float* p : {p0, p1, p2, p3}) convActivate16(act, p);
}
}  // namespace x86
}  // namespace ZAI_NS
