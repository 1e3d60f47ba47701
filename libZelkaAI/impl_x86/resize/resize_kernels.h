#pragma once
// Resize kernels over image 0 of NHWC fp32 tensors.

#include <cstdint>

namespace ZAI_NS {

struct ResizeArgs {
    const float* in = nullptr;
    int32_t inW = 0, inH = 0;
    float* out = nullptr;
    int32_t outW = 0, outH = 0;
    int32_t channels = 0;
    float widthStep = 1.0f, heightStep = 1.0f;
};

namespace x86 {
// `round`: roundf the source index (align-corners), else floorf.
bool resizeNearestSse(const ResizeArgs& a, bool round);
bool resizeNearestAvx(const ResizeArgs& a, bool round);  // channels % 8 == 0
bool resizeBilinearSse(const ResizeArgs& a, int32_t coordinateMode);
bool resizeBilinearAvx(const ResizeArgs& a, int32_t coordinateMode);  // channels % 8 == 0
}  // namespace x86

}  // namespace ZAI_NS
