#pragma once
// Which kernel an ordinary convolution gets. Selection is data: the rules are
// pure functions of the layer's geometry, channel counts and the processor,
// evaluated again at every forward call; the forward runs what they return.

#include <cstdint>

#include "core/run_env.h"
#include "impl_x86/conv/conv_kernels.h"

namespace ZAI_NS {
namespace core {
class Conv;
}

namespace x86 {

enum class ConvKernelId : int32_t {
  kNone = 0,  // the register-tiled path declines
  kConvKernel1x1Oc4Sse,
  kConvKernel1x1Oc8Sse,
  kConvKernel1x1Oc12Sse,
  kConvKernel1x1Oc8Avx2,
  kConvKernel1x1Oc16Avx2,
  kConvKernel3x3s1Oc4Sse,
  kConvKernel3x3s1Oc8Sse,
  kConvKernel3x3s1Oc8Avx2,
  kConvKernel3x3s1Oc16Avx2,
  kConvKernel3x3s2In1Oc4Sse,
  kConvKernel3x3s2In1Oc8Avx2,
  kConvKernel3x3s2In3Oc4Sse,
  kConvKernel3x3s2In3Oc8Sse,
  kConvKernel3x3s2In3Oc12Sse,
  kConvKernel3x3s2In3Oc8Avx2,
  kConvKernelRef,
  kConvKernelOc1Sse,
  kConvKernelOc1Avx2,
  kConvKernel3x1Oc1Sse,
  kConvKernel3x1Oc1Avx2,
  kConvKernel1x3Oc1Sse,
  kConvKernel1x3Oc1Avx2,
  kConvKernelGeneralOc4Sse,
  kConvKernelGeneralOc8Sse,
  kConvKernelGeneralOc8Avx2,
  kConvKernelGeneralOc16Avx2,
  kConvKernelDilatedOc4Sse,
  kConvKernelDilatedOc8Sse,
  kConvKernelDilatedOc8Avx2,
  kConvKernelDilatedOc16Avx2,
  kX86ConvKernel1x1Oc16,
  kX86ConvKernel1x1Oc24,
  kX86ConvKernel1x1Oc32,
  kX86ConvKernel3x3s1Oc16,
  kX86ConvKernel3x3s1Oc24,
  kX86ConvKernel3x3s1Oc4,
  kX86ConvKernel3x3s2Oc16,
  kX86ConvKernel3x3s2d2Oc4,
  kX86ConvKernel3x3s1GeneralOc16,
  kX86ConvKernel3x3GeneralOc4,
  kX86ConvKernel3x3s1In3Oc1,
  kX86ConvKernelFirstLayerOc16,
  kX86ConvKernel3x3s1In4Oc3,
  kCount
};

const char* convKernelName(ConvKernelId id);

// What the rules read of a layer.
struct ConvShape {
  int32_t inH = 0, inW = 0, inC = 0;
  int32_t outH = 0, outW = 0, outC = 0;
  int32_t kernelW = 1, kernelH = 1;
  int32_t padLeft = 0, padRight = 0, padTop = 0, padBottom = 0;
  int32_t strideW = 1, strideH = 1;
  int32_t dilationW = 1, dilationH = 1;
  bool inputFloat = true;  // the input tensor holds a float buffer
  bool inputU8 = false;    // ... an 8-bit buffer
};

ConvShape convShapeOf(const core::Conv& layer);

// The register-tiled decision table (kNone: declined); avxFma is the
// processor test the path needs.
ConvKernelId selectX86ConvKernelId(const ConvShape& s, bool avxFma);
// The AVX2+FMA and SSE rule lists.
ConvKernelId selectConvKernelAvx2Id(const ConvShape& s);
ConvKernelId selectConvKernelSseId(const ConvShape& s);
// The SIMD forward's choice: the one-output two-input shortcut, then the
// AVX2+FMA rules when avx2Fma, else the SSE rules.
ConvKernelId chooseSimdConvKernelId(const ConvShape& s, bool avx2Fma);
// The whole forward's choice: register-tiled first, then the SIMD forward.
ConvKernelId chooseConvKernelId(const ConvShape& s, bool avxFma, bool avx2Fma);

// The same on a layer with the CpuInfo predicates.
ConvKernelId selectX86ConvKernelId(const core::Conv& layer);
ConvKernelId chooseSimdConvKernel(const core::Conv& layer);
ConvKernelId chooseConvKernel(const core::Conv& layer);

// Runs the kernel on the layer; false for kNone.
bool runConvKernel(core::Conv& layer, ConvKernelId id);
// Runs the raw form of the kernel; false for kNone.
bool runConvKernel(const ConvArgs& args, ConvKernelId id);
// The weight layout code a kernel reads.
uint32_t convKernelPackCode(ConvKernelId id);

// The selectors of the forward: pick a kernel, run it, return its result.
bool selectX86ConvKernel(core::Conv& layer, RunEnv* env);
bool selectConvKernelAvx2(core::Conv& layer);
bool selectConvKernelSse(core::Conv& layer);

}  // namespace x86
}  // namespace ZAI_NS
