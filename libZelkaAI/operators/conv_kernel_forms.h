#pragma once
// The convolution kernels on a layer: the selection rules read from the
// layer with the CpuInfo predicates, and one layer form for every kernel of
// the kernel list (impl_x86/conv/conv_kernel_list.h): the fusion check its
// row names, its input buffer, the output, the weights in its pack code and
// the bias, then its raw form.

#include "core/run_env.h"
#include "impl_x86/conv/conv_selection.h"

namespace ZAI_NS {
namespace core {
class Conv;
}

namespace x86 {

// What the rules read of a layer.
ConvShape convShapeOf(const core::Conv& layer);

ConvKernelId selectX86ConvKernelId(const core::Conv& layer);
ConvKernelId chooseSimdConvKernel(const core::Conv& layer);
ConvKernelId chooseConvKernel(const core::Conv& layer);

// Runs the kernel on the layer; false for kNone or when a buffer cannot be had.
bool runConvKernel(core::Conv& layer, ConvKernelId id);

// The selectors of the forward: pick a kernel, run it, return its result.
bool selectX86ConvKernel(core::Conv& layer, RunEnv* env);
bool selectConvKernelAvx2(core::Conv& layer);
bool selectConvKernelSse(core::Conv& layer);

}  // namespace x86
}  // namespace ZAI_NS
