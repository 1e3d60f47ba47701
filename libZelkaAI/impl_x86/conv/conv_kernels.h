#pragma once
// Every ordinary convolution kernel, in two forms: on the layer (fusion
// check, buffers in the kernel's layout, then the computation) and on a raw
// ConvArgs (buffers already in that layout; tests and benchmarks).

#include <cstdint>

#include "impl_x86/conv/conv_args.h"

namespace ZAI_NS {
namespace core {
class Conv;
}

namespace x86 {

// What a kernel family does with a fusable follower (see fused_activation.h).
enum class ConvFuse {
  kNone,         // leaves it alone
  kApplied,      // Relu, BoundedRelu, LeakyRelu; sets applied
  kDisabled,     // Relu, BoundedRelu, LeakyRelu; sets disabled
  kReluApplied,  // Relu only; sets applied
};

using ConvRawKernel = bool (*)(const ConvArgs&);

// The frame every layer-level kernel shares: fusion check first, then the
// input (kFirstLayerInput: the float buffer as it is, else the 8-bit rows),
// the output, the weights in packCode and the bias; false when a buffer
// cannot be had. Then the raw kernel.
bool runConvKernel(core::Conv& layer, uint32_t packCode, ConvFuse fuse, ConvRawKernel kernel,
                   bool firstLayerInput = false);

bool convKernel1x1Oc4Sse(core::Conv& layer);
bool convKernel1x1Oc4Sse(const ConvArgs& args);
bool convKernel1x1Oc8Sse(core::Conv& layer);
bool convKernel1x1Oc8Sse(const ConvArgs& args);
bool convKernel1x1Oc12Sse(core::Conv& layer);
bool convKernel1x1Oc12Sse(const ConvArgs& args);
bool convKernel1x1Oc8Avx2(core::Conv& layer);
bool convKernel1x1Oc8Avx2(const ConvArgs& args);
bool convKernel1x1Oc16Avx2(core::Conv& layer);
bool convKernel1x1Oc16Avx2(const ConvArgs& args);
bool convKernel3x3s1Oc4Sse(core::Conv& layer);
bool convKernel3x3s1Oc4Sse(const ConvArgs& args);
bool convKernel3x3s1Oc8Sse(core::Conv& layer);
bool convKernel3x3s1Oc8Sse(const ConvArgs& args);
bool convKernel3x3s1Oc8Avx2(core::Conv& layer);
bool convKernel3x3s1Oc8Avx2(const ConvArgs& args);
bool convKernel3x3s1Oc16Avx2(core::Conv& layer);
bool convKernel3x3s1Oc16Avx2(const ConvArgs& args);
bool convKernel3x3s2In1Oc4Sse(core::Conv& layer);
bool convKernel3x3s2In1Oc4Sse(const ConvArgs& args);
bool convKernel3x3s2In1Oc8Avx2(core::Conv& layer);
bool convKernel3x3s2In1Oc8Avx2(const ConvArgs& args);
bool convKernel3x3s2In3Oc4Sse(core::Conv& layer);
bool convKernel3x3s2In3Oc4Sse(const ConvArgs& args);
bool convKernel3x3s2In3Oc8Sse(core::Conv& layer);
bool convKernel3x3s2In3Oc8Sse(const ConvArgs& args);
bool convKernel3x3s2In3Oc12Sse(core::Conv& layer);
bool convKernel3x3s2In3Oc12Sse(const ConvArgs& args);
bool convKernel3x3s2In3Oc8Avx2(core::Conv& layer);
bool convKernel3x3s2In3Oc8Avx2(const ConvArgs& args);
bool convKernelRef(core::Conv& layer);
bool convKernelRef(const ConvArgs& args);
bool convKernelOc1Sse(core::Conv& layer);
bool convKernelOc1Sse(const ConvArgs& args);
bool convKernelOc1Avx2(core::Conv& layer);
bool convKernelOc1Avx2(const ConvArgs& args);
bool convKernel3x1Oc1Sse(core::Conv& layer);
bool convKernel3x1Oc1Sse(const ConvArgs& args);
bool convKernel3x1Oc1Avx2(core::Conv& layer);
bool convKernel3x1Oc1Avx2(const ConvArgs& args);
bool convKernel1x3Oc1Sse(core::Conv& layer);
bool convKernel1x3Oc1Sse(const ConvArgs& args);
bool convKernel1x3Oc1Avx2(core::Conv& layer);
bool convKernel1x3Oc1Avx2(const ConvArgs& args);
bool convKernelGeneralOc4Sse(core::Conv& layer);
bool convKernelGeneralOc4Sse(const ConvArgs& args);
bool convKernelGeneralOc8Sse(core::Conv& layer);
bool convKernelGeneralOc8Sse(const ConvArgs& args);
bool convKernelGeneralOc8Avx2(core::Conv& layer);
bool convKernelGeneralOc8Avx2(const ConvArgs& args);
bool convKernelGeneralOc16Avx2(core::Conv& layer);
bool convKernelGeneralOc16Avx2(const ConvArgs& args);
bool convKernelDilatedOc4Sse(core::Conv& layer);
bool convKernelDilatedOc4Sse(const ConvArgs& args);
bool convKernelDilatedOc8Sse(core::Conv& layer);
bool convKernelDilatedOc8Sse(const ConvArgs& args);
bool convKernelDilatedOc8Avx2(core::Conv& layer);
bool convKernelDilatedOc8Avx2(const ConvArgs& args);
bool convKernelDilatedOc16Avx2(core::Conv& layer);
bool convKernelDilatedOc16Avx2(const ConvArgs& args);
bool x86ConvKernel1x1Oc16(core::Conv& layer);
bool x86ConvKernel1x1Oc16(const ConvArgs& args);
bool x86ConvKernel1x1Oc24(core::Conv& layer);
bool x86ConvKernel1x1Oc24(const ConvArgs& args);
bool x86ConvKernel1x1Oc32(core::Conv& layer);
bool x86ConvKernel1x1Oc32(const ConvArgs& args);
bool x86ConvKernel3x3s1Oc16(core::Conv& layer);
bool x86ConvKernel3x3s1Oc16(const ConvArgs& args);
bool x86ConvKernel3x3s1Oc24(core::Conv& layer);
bool x86ConvKernel3x3s1Oc24(const ConvArgs& args);
bool x86ConvKernel3x3s1Oc4(core::Conv& layer);
bool x86ConvKernel3x3s1Oc4(const ConvArgs& args);
bool x86ConvKernel3x3s2Oc16(core::Conv& layer);
bool x86ConvKernel3x3s2Oc16(const ConvArgs& args);
bool x86ConvKernel3x3s2d2Oc4(core::Conv& layer);
bool x86ConvKernel3x3s2d2Oc4(const ConvArgs& args);
bool x86ConvKernel3x3s1GeneralOc16(core::Conv& layer);
bool x86ConvKernel3x3s1GeneralOc16(const ConvArgs& args);
bool x86ConvKernel3x3GeneralOc4(core::Conv& layer);
bool x86ConvKernel3x3GeneralOc4(const ConvArgs& args);
bool x86ConvKernel3x3s1In3Oc1(core::Conv& layer);
bool x86ConvKernel3x3s1In3Oc1(const ConvArgs& args);
bool x86ConvKernelFirstLayerOc16(core::Conv& layer);
bool x86ConvKernelFirstLayerOc16(const ConvArgs& args);
bool x86ConvKernel3x3s1In4Oc3(core::Conv& layer);
bool x86ConvKernel3x3s1In4Oc3(const ConvArgs& args);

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
