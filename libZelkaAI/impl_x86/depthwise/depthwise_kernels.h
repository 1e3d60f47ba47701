#pragma once
// Depthwise and grouped convolution kernels over raw buffers (DepthwiseArgs).
// Weight layouts: depthwise skeletons read blocks of B channels
// (b * kH * kW * B + (ky * kW + kx) * B + lane), the scalar depthwise kernels
// (ky * kW + kx) * C + c, the grouped output-channel kernels blocks of B output
// channels, the grouped reference and input-channel kernels (k, ky, kx, c).

#include "impl_x86/depthwise/depthwise_args.h"

namespace ZAI_NS {
namespace x86 {

bool depthwiseKernel3x3s1C4Sse(const DepthwiseArgs& args);
bool depthwiseKernel3x3s1C8Sse(const DepthwiseArgs& args);
bool depthwiseKernel3x3s1C12Sse(const DepthwiseArgs& args);
bool depthwiseKernel3x3s1C8Avx2(const DepthwiseArgs& args);
bool depthwiseKernel3x3s1C16Avx2(const DepthwiseArgs& args);
bool depthwiseKernelGeneralC4Sse(const DepthwiseArgs& args);
bool depthwiseKernelGeneralC8Sse(const DepthwiseArgs& args);
bool depthwiseKernelGeneralC12Sse(const DepthwiseArgs& args);
bool depthwiseKernelGeneralC8Avx2(const DepthwiseArgs& args);
bool depthwiseKernelGeneralC16Avx2(const DepthwiseArgs& args);

// Output pixels x .. xEnd - 1 of row oy, window clipped on both axes; leaves
// x at xEnd. scratch: one block of floats, or null for a stack block.
using DepthwiseColumns = void (*)(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                                  const FusedActivation* act, float* scratch);
void depthwiseColumnsC4Sse(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                           const FusedActivation* act, float* scratch);
void depthwiseColumnsC8Sse(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                           const FusedActivation* act, float* scratch);
void depthwiseColumnsC12Sse(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act, float* scratch);
void depthwiseColumnsC8Avx2(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act, float* scratch);
void depthwiseColumnsC16Avx2(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                             const FusedActivation* act, float* scratch);

bool groupConvKernelIc4Sse(const DepthwiseArgs& args);
bool groupConvKernelIc8Avx2(const DepthwiseArgs& args);
bool groupConvKernelOc4Sse(const DepthwiseArgs& args);
bool groupConvKernelOc8Sse(const DepthwiseArgs& args);
bool groupConvKernelOc8Avx2(const DepthwiseArgs& args);
bool groupConvKernelOc16Avx2(const DepthwiseArgs& args);

using GroupConvColumns = void (*)(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                                  const FusedActivation* act);
void groupConvColumnsIc4Sse(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act);
void groupConvColumnsIc8Avx2(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                             const FusedActivation* act);
void groupConvColumnsOc4Sse(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act);
void groupConvColumnsOc8Sse(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            const FusedActivation* act);
void groupConvColumnsOc8Avx2(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                             const FusedActivation* act);
void groupConvColumnsOc16Avx2(const DepthwiseArgs& args, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                              const FusedActivation* act);

}  // namespace x86

namespace ref {
bool depthwiseKernelRef(const x86::DepthwiseArgs& args);
bool depthwiseKernelDilated(const x86::DepthwiseArgs& args);
bool groupConvKernelRef(const x86::DepthwiseArgs& args);
}  // namespace ref

}  // namespace ZAI_NS
