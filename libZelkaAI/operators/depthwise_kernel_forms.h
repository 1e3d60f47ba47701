#pragma once
// The depthwise and grouped kernels as the layer runs them: fusion test,
// buffers brought into the kernel's layouts, then the raw kernel
// (depthwise_kernels.h). Each returns the raw kernel's result, or false when
// a buffer cannot be had.

#include <cstdint>

#include "core/run_env.h"
#include "impl_x86/depthwise/depthwise_kernels.h"
#include "impl_x86/depthwise/depthwise_selection.h"
#include "impl_x86/x86_depthwise_conv_64_asm/x86_depthwise_conv_64_asm.h"

namespace ZAI_NS {
namespace simd {
class DepthwiseConv;
class Activation;
}  // namespace simd

namespace x86 {

DepthwiseShape depthwiseShapeOf(const simd::DepthwiseConv& layer);
// The extents of input 0 and output 0, the window and the group count.
void fillDepthwiseGeometry(const simd::DepthwiseConv& layer, DepthwiseArgs& args);

// Run the kernel of the AVX2+FMA (SSE) table on the layer.
bool selectDepthwiseKernelAvx2(simd::DepthwiseConv& layer);
bool selectDepthwiseKernelSse(simd::DepthwiseConv& layer);
bool runDepthwiseKernel(simd::DepthwiseConv& layer, DepthwiseKernelId id);

bool depthwiseKernel3x3s1C4Sse(simd::DepthwiseConv& layer);
bool depthwiseKernel3x3s1C8Sse(simd::DepthwiseConv& layer);
bool depthwiseKernel3x3s1C12Sse(simd::DepthwiseConv& layer);
bool depthwiseKernel3x3s1C8Avx2(simd::DepthwiseConv& layer);
bool depthwiseKernel3x3s1C16Avx2(simd::DepthwiseConv& layer);
bool depthwiseKernelGeneralC4Sse(simd::DepthwiseConv& layer);
bool depthwiseKernelGeneralC8Sse(simd::DepthwiseConv& layer);
bool depthwiseKernelGeneralC12Sse(simd::DepthwiseConv& layer);
bool depthwiseKernelGeneralC8Avx2(simd::DepthwiseConv& layer);
bool depthwiseKernelGeneralC16Avx2(simd::DepthwiseConv& layer);
bool groupConvKernelIc4Sse(simd::DepthwiseConv& layer);
bool groupConvKernelIc8Avx2(simd::DepthwiseConv& layer);
bool groupConvKernelOc4Sse(simd::DepthwiseConv& layer);
bool groupConvKernelOc8Sse(simd::DepthwiseConv& layer);
bool groupConvKernelOc8Avx2(simd::DepthwiseConv& layer);
bool groupConvKernelOc16Avx2(simd::DepthwiseConv& layer);

// Column routines over the layer's buffers as they stand (its kernel packed
// them earlier in the same call).
void depthwiseColumnsC4Sse(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                           simd::Activation* act, float* scratch);
void depthwiseColumnsC8Sse(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                           simd::Activation* act, float* scratch);
void depthwiseColumnsC12Sse(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            simd::Activation* act, float* scratch);
void depthwiseColumnsC8Avx2(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                            simd::Activation* act, float* scratch);
void depthwiseColumnsC16Avx2(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* bias,
                             simd::Activation* act, float* scratch);
void groupConvColumnsIc4Sse(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* biasBlock,
                            simd::Activation* act);
void groupConvColumnsIc8Avx2(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* biasBlock,
                             simd::Activation* act);
void groupConvColumnsOc4Sse(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* biasBlock,
                            simd::Activation* act);
void groupConvColumnsOc8Sse(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* biasBlock,
                            simd::Activation* act);
void groupConvColumnsOc8Avx2(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* biasBlock,
                             simd::Activation* act);
void groupConvColumnsOc16Avx2(simd::DepthwiseConv& layer, int32_t& x, int32_t xEnd, int32_t oy, const float* biasBlock,
                              simd::Activation* act);

// Runs the register-tiled kernel the layer gets on this processor and returns
// true, or returns false with the layer untouched. The environment is not read.
bool selectX86DepthwiseKernel(simd::DepthwiseConv& layer, RunEnv* env);

// Layer forms: a following Relu is applied and flagged `applied`; false when
// a buffer cannot be had or the channel counts differ.
bool x86DepthwiseKernel3x3Tile4(simd::DepthwiseConv& layer);
bool x86DepthwiseKernel3x3Tile5(simd::DepthwiseConv& layer);

}  // namespace x86

namespace ref {
bool depthwiseKernelRef(simd::DepthwiseConv& layer);
bool depthwiseKernelDilated(simd::DepthwiseConv& layer);
bool groupConvKernelRef(simd::DepthwiseConv& layer);
}  // namespace ref

}  // namespace ZAI_NS
