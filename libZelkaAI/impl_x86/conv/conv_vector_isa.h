#pragma once
// What the shared convolution bodies need of an instruction set beyond the
// vector operations: the bias load and the store through the fused
// activation. SSE applies the activation inline per vector; AVX2+FMA passes
// through the runtime's fused-activation helpers.

#include "impl_x86/common/vector_traits.h"
#include "impl_x86/conv/conv_avx_util.h"
#include "impl_x86/conv/conv_sse_util.h"

namespace ZAI_NS {
namespace x86 {

struct ConvSse : SseVec {
  template <int NV>
  static inline void loadBias(const float* bias, int c, int valid, T* v) {
    convLoadBiasSse<NV>(bias, c, valid, v);
  }
  // T pixels of NV vectors, pixel t at dst[t], each cut to `valid` floats.
  template <int P, int NV>
  static inline void storeTile(float* const* dst, T (*acc)[NV], int valid, const ConvActivation& act) {
    ZAI_CONV_UNROLL for (int t = 0; t < P; ++t) {
      ZAI_CONV_UNROLL for (int i = 0; i < NV; ++i) acc[t][i] = convActSse(act, acc[t][i]);
      convStoreSse<NV>(dst[t], acc[t], valid);
    }
  }
};

struct ConvAvx2 : Avx2FmaVec {
  template <int NV>
  ZAI_TARGET_AVX2_FMA static inline void loadBias(const float* bias, int c, int valid, T* v) {
    convLoadBiasAvx<NV>(bias, c, valid, v);
  }
  template <int P, int NV>
  ZAI_TARGET_AVX2_FMA static inline void storeTile(float* const* dst, T (*acc)[NV], int valid,
                                                   const ConvActivation& act) {
    convStoreTileAvx2<P, NV>(dst, acc, valid, act);
  }
};

}  // namespace x86
}  // namespace ZAI_NS
