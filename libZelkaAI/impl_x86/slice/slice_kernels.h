#pragma once
// Strided copy of a sub-block of image 0 of an NHWC fp32 tensor.

#include <cstdint>

namespace ZAI_NS {

struct SliceArgs {
    const float* in = nullptr;
    int32_t inH = 0, inW = 0, inC = 0;
    float* out = nullptr;
    int32_t outH = 0, outW = 0, outC = 0;
    int32_t startH = 0, stepH = 1, startW = 0, stepW = 1, startC = 0, stepC = 1;
};

namespace x86 {
bool sliceKernelSse(const SliceArgs& a);
bool sliceKernelAvx(const SliceArgs& a);
}  // namespace x86

}  // namespace ZAI_NS
