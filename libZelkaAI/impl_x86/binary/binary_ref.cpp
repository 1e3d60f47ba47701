/*
 * Computes binary operations one element at a time, for broadcast floats, same-shape floats and
 * quantized bytes. Unsupported kinds return false before anything is written. The float kernels
 * share one scalar formula and do not read the fused activation; the broadcast one applies only
 * the layer's own ReLU, and only to Add and Sub.
 */
#include <algorithm>
#include <cmath>

#include "impl_x86/binary/binary_kernels.h"
#include "impl_x86/binary/binary_scalar.h"

namespace ZAI_NS {
namespace ref {

bool binaryKernelBroadcastRef(const BinaryArgs& x) {
    if (x.kind < 0 || x.kind > 3) return false;
    const bool relu = x.fuseRelu == 1 && (x.kind == kBinaryAdd || x.kind == kBinarySub);
    const BinaryExtent &A = x.ea, &B = x.eb, &O = x.eo;
    for (int32_t h = 0; h < O.h; ++h)
        for (int32_t w = 0; w < O.w; ++w)
            for (int32_t c = 0; c < O.c; ++c) {
                // Clamping each coordinate to the operand's last index repeats a dimension of size
                // 1. At h = 2, w = 3, c = 5 a 4x4x8 operand reads (2 * 4 + 3) * 8 + 5 = 93, and a
                // 1x1x8 operand reads 5.
                const float a = x.a[(static_cast<int64_t>(std::min(h, A.h - 1)) * A.w + std::min(w, A.w - 1)) * A.c +
                                    std::min(c, A.c - 1)];
                const float b = x.b[(static_cast<int64_t>(std::min(h, B.h - 1)) * B.w + std::min(w, B.w - 1)) * B.c +
                                    std::min(c, B.c - 1)];
                float r = binaryScalar(x.kind, a, b);
                if (relu) r = r > 0.0f ? r : 0.0f;
                x.out[(static_cast<int64_t>(h) * O.w + w) * O.c + c] = r;
            }
    return true;
}

bool binaryKernelSameShapeRef(const BinaryArgs& x) {
    if (x.kind < 0 || x.kind > 3) return false;
    for (size_t i = 0; i < x.count; ++i) x.out[i] = binaryScalar(x.kind, x.a[i], x.b[i]);
    return true;
}

bool binaryKernelAddU8Ref(const BinaryU8Args& x) {
    if (x.kind != kBinaryAdd) return false;
    for (size_t i = 0; i < x.count; ++i) {
        // Both inputs are converted to real values before adding: with zero points 128 and scales
        // 0.5, a = 138 and b = 130 give 5 + 1 = 6, stored as 6 / 0.5 + 128 = 140.
        const float t = static_cast<float>(static_cast<int32_t>(x.b[i]) - x.z1) * x.s1 +
                        static_cast<float>(static_cast<int32_t>(x.a[i]) - x.z0) * x.s0;
        const float r = roundf(t / x.so + static_cast<float>(x.zo));
        // Out-of-range values saturate before the integer conversion.
        const int32_t q = r >= 255.0f ? 255 : (r > 0.0f ? static_cast<int32_t>(r) : 0);
        x.out[i] = static_cast<uint8_t>(q);
    }
    return true;
}

}  // namespace ref
}  // namespace ZAI_NS
