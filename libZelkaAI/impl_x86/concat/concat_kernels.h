#pragma once
// Concat kernels: join image 0 of up to 8 NHWC fp32 inputs along the
// channel axis (3) or the width axis (2).

#include <cstdint>
#include <span>

namespace ZAI_NS {

struct ConcatInput {
    const float* data = nullptr;
    int32_t w = 0;
    int32_t c = 0;
};

namespace ref {
// outH, outW: the output's extents. Axes other than 2 and 3 write nothing.
bool concatKernelRef(std::span<const ConcatInput> inputs, float* out, int32_t outH, int32_t outW, int32_t axis);
}  // namespace ref

namespace x86 {
bool concatKernelSse(std::span<const ConcatInput> inputs, float* out, int32_t outH, int32_t outW, int32_t axis);
bool concatKernelAvx(std::span<const ConcatInput> inputs, float* out, int32_t outH, int32_t outW, int32_t axis);
// Three inputs of 8, 2 and 2 channels into 12, over `pixels` pixels.
bool concatChannels8x2x2(std::span<const ConcatInput> inputs, float* out, int64_t pixels);
}  // namespace x86

}  // namespace ZAI_NS
