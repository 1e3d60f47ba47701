#pragma once
// Kernel choice for depthwise and grouped layers, as data: the forward asks
// which kernel the layer gets, then runs it.

#include <cstdint>

namespace ZAI_NS {
namespace x86 {

struct DepthwiseShape {
  int32_t inC = 0, outC = 0, group = 1;
  int32_t kernelH = 0, kernelW = 0;
  int32_t strideH = 1, strideW = 1;
  int32_t dilationH = 1, dilationW = 1;
  int32_t padLeft = 0;
  int32_t outW = 0;
};

enum class DepthwiseKernelId : uint8_t {
  DepthwiseDilated,
  DepthwiseRef,
  Depthwise3x3s1C4Sse,
  Depthwise3x3s1C8Sse,
  Depthwise3x3s1C12Sse,
  Depthwise3x3s1C8Avx2,
  Depthwise3x3s1C16Avx2,
  DepthwiseGeneralC4Sse,
  DepthwiseGeneralC8Sse,
  DepthwiseGeneralC12Sse,
  DepthwiseGeneralC8Avx2,
  DepthwiseGeneralC16Avx2,
  GroupRef,
  GroupIc4Sse,
  GroupIc8Avx2,
  GroupOc4Sse,
  GroupOc8Sse,
  GroupOc8Avx2,
  GroupOc16Avx2,
};

// The kernel of the AVX2 table (avx2Table) or of the SSE table.
DepthwiseKernelId selectDepthwiseKernelId(const DepthwiseShape& shape, bool avx2Table);

// The kernel's function name, for tests and diagnostics.
const char* depthwiseKernelName(DepthwiseKernelId id);

}  // namespace x86
}  // namespace ZAI_NS
