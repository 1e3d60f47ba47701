#pragma once
// Register-tiled 3x3 depthwise kernels (AVX + FMA) and their dispatcher; their
// layer forms are in operators/depthwise_kernel_forms.h.

#include "impl_x86/depthwise/depthwise_args.h"
#include "impl_x86/depthwise/depthwise_selection.h"

namespace ZAI_NS {
namespace x86 {

enum class X86DepthwiseTile : uint8_t { None, Tile4, Tile5 };

// Which register-tiled kernel serves the layer, or None when it declines.
X86DepthwiseTile chooseX86DepthwiseKernel(const DepthwiseShape& shape, bool avxFma);

bool x86DepthwiseKernel3x3Tile4(const DepthwiseArgs& args);
bool x86DepthwiseKernel3x3Tile5(const DepthwiseArgs& args);

}  // namespace x86
}  // namespace ZAI_NS
