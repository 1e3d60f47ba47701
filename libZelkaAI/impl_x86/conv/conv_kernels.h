#pragma once
// Every ordinary convolution kernel on a raw ConvArgs (buffers already in
// the kernel's layout). The form on a layer is made once from the kernel
// list (operators/conv_kernel_forms.h).

#include <cstdint>

#include "impl_x86/conv/conv_args.h"
#include "impl_x86/conv/conv_kernel_list.h"

namespace ZAI_NS {
namespace x86 {

// The instruction set a kernel's code needs.
enum class ConvIsa { kScalar, kSse, kAvx2Fma, kAvxFma };

// What a kernel family does with a fusable follower (see fused_activation.h).
enum class ConvFuse {
  kNone,         // leaves it alone
  kApplied,      // Relu, BoundedRelu, LeakyRelu; sets applied
  kDisabled,     // Relu, BoundedRelu, LeakyRelu; sets disabled
  kReluApplied,  // Relu only; sets applied
};

// Which input buffer a kernel reads.
enum class ConvInput {
  kFloat,       // the float buffer; an 8-bit-only tensor is refused
  kFirstLayer,  // the float buffer as it is, else the 8-bit rows
};

using ConvRawKernel = bool (*)(const ConvArgs&);

#define ZAI_CONV_DECLARE(id, kernel, ...) bool kernel(const ConvArgs& args);
ZAI_CONV_KERNEL_LIST(ZAI_CONV_DECLARE)
#undef ZAI_CONV_DECLARE

// Edge routines: pixels from column up to end - 1 of output row oy, clipped;
// column is left at end.
void convEdgePixelsOc1(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy);
void convEdgePixelsOc4Sse(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy, const float* biasBlock);
void convEdgePixelsOc8Sse(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy, const float* biasBlock);
void convEdgePixelsOc8Avx2(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy, const float* biasBlock);
void convEdgePixelsOc16Avx2(const ConvArgs& a, int32_t& column, int32_t end, int32_t oy, const float* biasBlock);
void x86ConvEdgePixelsOc4(const ConvArgs& a, int32_t& column, int32_t limit, int32_t oy);

}  // namespace x86
}  // namespace ZAI_NS
