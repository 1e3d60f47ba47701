#pragma once
// Register-tiled 3x3 depthwise kernels (AVX + FMA) and their dispatcher.

#include "impl_x86/depthwise/depthwise_args.h"
#include "impl_x86/depthwise/depthwise_selection.h"

namespace ZAI_NS {
namespace core {
struct RunEnv;
}
using RunEnv = core::RunEnv;
namespace simd {
class DepthwiseConv;
}

namespace x86 {

enum class X86DepthwiseTile : uint8_t { None, Tile4, Tile5 };

// Which register-tiled kernel serves the layer, or None when it declines.
X86DepthwiseTile chooseX86DepthwiseKernel(const DepthwiseShape& shape, bool avxFma);

bool x86DepthwiseKernel3x3Tile4(const DepthwiseArgs& args);
bool x86DepthwiseKernel3x3Tile5(const DepthwiseArgs& args);

// Runs the register-tiled kernel the layer gets on this processor and returns
// true, or returns false with the layer untouched. The environment is not read.
bool selectX86DepthwiseKernel(simd::DepthwiseConv& layer, RunEnv* env);

// Layer forms: a following Relu is applied and flagged `applied`; false when
// a buffer cannot be had or the channel counts differ.
bool x86DepthwiseKernel3x3Tile4(simd::DepthwiseConv& layer);
bool x86DepthwiseKernel3x3Tile5(simd::DepthwiseConv& layer);

}  // namespace x86
}  // namespace ZAI_NS
