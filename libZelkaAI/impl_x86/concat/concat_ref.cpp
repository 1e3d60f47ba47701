/*
 * Scalar concat that fills the output strictly in order: for each pixel or row it appends one run
 * from every input in turn, so out only moves forward.
 */
#include <cstring>

#include "impl_x86/concat/concat_kernels.h"

namespace ZAI_NS {
namespace ref {

bool concatKernelRef(std::span<const ConcatInput> inputs, float* out, int32_t outH, int32_t outW, int32_t axis) {
    if (axis == 3) {
        const int64_t pixels = static_cast<int64_t>(outH) * outW;
        for (int64_t p = 0; p < pixels; ++p)
            for (const ConcatInput& in : inputs) {
                for (int32_t c = 0; c < in.c; ++c) out[c] = in.data[in.c * p + c];
                out += in.c;
            }
    } else if (axis == 2) {
        for (int64_t r = 0; r < outH; ++r)
            for (const ConcatInput& in : inputs) {
                // An input 2 wide with 3 channels has runs of 6 floats, so its row 1 starts at
                // index 6.
                const int64_t len = static_cast<int64_t>(in.w) * in.c;
                for (int64_t i = 0; i < len; ++i) out[i] = in.data[len * r + i];
                out += len;
            }
    }
    return true;
}

}  // namespace ref
}  // namespace ZAI_NS
