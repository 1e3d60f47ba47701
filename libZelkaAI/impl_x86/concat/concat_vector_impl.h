// Body of the vectorised concat kernels, included by concat_sse.cpp and
// concat_avx.cpp with ZAI_CONCAT_TARGET and the vector type V defined.

#include <cstring>

#include "impl_x86/concat/concat_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {

template <class V>
ZAI_CONCAT_TARGET inline void copyRun(const float* src, float* dst, int32_t n) {
    // Rounding down to whole vectors keeps loads and stores inside the run: with V::W 8 and n 11,
    // eight floats go by vector and three by the scalar loop.
    const int32_t vn = n / V::W * V::W;
    int32_t i = 0;
    for (; i < vn; i += V::W) V::store(dst + i, V::load(src + i));
    for (; i < n; ++i) dst[i] = src[i];
}

template <class V>
ZAI_CONCAT_TARGET bool concatVector(std::span<const ConcatInput> inputs, float* out, int32_t outH, int32_t outW,
                                    int32_t axis) {
    const size_t k = inputs.size();
    const int64_t pixels = static_cast<int64_t>(outH) * outW;
    if (axis == 3 && k == 2 && inputs[0].c == 3 && inputs[1].c == 3) {
        const float* a = inputs[0].data;
        const float* b = inputs[1].data;
        int64_t p = 0;
        for (; p + 4 <= pixels; p += 4)
            for (int j = 0; j < 4; ++j) {
                // q is the absolute pixel index; pixel q reads 3 floats at q * 3 from each input
                // and writes 6 at q * 6.
                const int64_t q = p + j;
                float* o = out + q * 6;
                o[0] = a[q * 3];
                o[1] = a[q * 3 + 1];
                o[2] = a[q * 3 + 2];
                o[3] = b[q * 3];
                o[4] = b[q * 3 + 1];
                o[5] = b[q * 3 + 2];
            }
        for (; p < pixels; ++p) {
            float* o = out + p * 6;
            o[0] = a[p * 3];
            o[1] = a[p * 3 + 1];
            o[2] = a[p * 3 + 2];
            o[3] = b[p * 3];
            o[4] = b[p * 3 + 1];
            o[5] = b[p * 3 + 2];
        }
        return true;
    }
    // With two or three inputs the runs are copied inline per pixel, without a memcpy call for
    // each; out advances by each input's channel count, so input order sets channel order.
    if (axis == 3 && (k == 2 || k == 3)) {
        for (int64_t p = 0; p < pixels; ++p)
            for (const ConcatInput& in : inputs) {
                copyRun<V>(in.data + in.c * p, out, in.c);
                out += in.c;
            }
        return true;
    }
    // General row path: one block copy per input row.
    const int64_t rows = axis == 3 ? pixels : outH;
    int64_t lens[8] = {};
    for (size_t i = 0; i < k && i < 8; ++i)
        lens[i] = axis == 3 ? inputs[i].c : static_cast<int64_t>(inputs[i].w) * inputs[i].c;
    for (int64_t r = 0; r < rows; ++r)
        for (size_t i = 0; i < k && i < 8; ++i) {
            // An empty input may carry its default null data pointer, which must not reach memcpy
            // even with a zero size.
            if (lens[i] > 0)
                std::memcpy(out, inputs[i].data + lens[i] * r, static_cast<size_t>(lens[i]) * sizeof(float));
            out += lens[i];
        }
    return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
