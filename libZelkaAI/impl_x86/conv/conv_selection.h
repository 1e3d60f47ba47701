#pragma once
// Which kernel an ordinary convolution gets. Selection is data: the rules are
// pure functions of the layer's geometry, channel counts and the processor,
// evaluated again at every forward call; the forward runs what they return.
// The same on a layer, and the kernels' layer forms: operators/conv_kernel_forms.h.

#include <cstdint>

#include "core/window_geometry.h"
#include "impl_x86/conv/conv_kernels.h"

namespace ZAI_NS {
namespace x86 {

enum class ConvKernelId : int32_t {
  kNone = 0,  // the register-tiled path declines
#define ZAI_CONV_ID(id, ...) id,
  ZAI_CONV_KERNEL_LIST(ZAI_CONV_ID)
#undef ZAI_CONV_ID
      kCount
};

// One row of the kernel list.
struct ConvKernelInfo {
  const char* name;
  ConvIsa isa;
  uint32_t packCode;
  ConvFuse fuse;
  ConvInput input;
  ConvRawKernel raw;
};

// The row of id; null for kNone and ids outside the list.
const ConvKernelInfo* convKernelInfo(ConvKernelId id);
const char* convKernelName(ConvKernelId id);

// What the rules read of a layer.
struct ConvShape : WindowGeometry {
  int32_t inH = 0, inW = 0, inC = 0;
  int32_t outH = 0, outW = 0, outC = 0;
  bool inputFloat = true;  // the input tensor holds a float buffer
  bool inputU8 = false;    // ... an 8-bit buffer
};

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

// Runs the raw form of the kernel; false for kNone.
bool runConvKernel(const ConvArgs& args, ConvKernelId id);
// The weight layout code a kernel reads.
uint32_t convKernelPackCode(ConvKernelId id);

}  // namespace x86
}  // namespace ZAI_NS
