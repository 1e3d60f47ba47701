/*
 * Builds the shared binary kernel body for SSE in several block sizes, and adds a scalar kernel
 * for general broadcasting. The target macro is defined empty, before the shared body is included,
 * because plain SSE needs no attribute there. The exported functions differ only in the register
 * count and pattern they pass to binaryVector. Block size also decides which Div elements use the
 * reciprocal estimate and which, as leftovers, use a true division.
 */
#include "impl_x86/common/vector_traits.h"

#include <algorithm>

#define ZAI_BINARY_TARGET

#include "impl_x86/binary/binary_kernels.h"

namespace ZAI_NS {
namespace x86 {
namespace {
struct BinarySse : SseVec {
    // Inline fused formulas; LeakyRelu as a multiply then an add.
    static inline T fused(const FusedActivation& act, T v) {
        const T zero = _mm_setzero_ps();
        switch (act.kind) {
            case 1:
                return _mm_max_ps(v, zero);
            case 2:
                return _mm_min_ps(_mm_max_ps(v, zero), _mm_set1_ps(act.boundedReluMax));
            case 6:
                // With slope 0.1, v = -4 gives -0.4 + 0; the product is rounded before the add,
                // unlike the FMA form.
                return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(act.leakySlope), _mm_min_ps(v, zero)), _mm_max_ps(v, zero));
            default:
                return v;
        }
    }
};
}  // namespace
}  // namespace x86
}  // namespace ZAI_NS

#include "impl_x86/binary/binary_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

// The second template argument counts registers, not floats: the same-shape kernels work in blocks
// of 48, 32 and 16 floats.
bool binaryKernelSameShapeSse12(const BinaryArgs& x) { return binaryVector<BinarySse, 12, Pattern::SameShape>(x); }
bool binaryKernelSameShapeSse8(const BinaryArgs& x) { return binaryVector<BinarySse, 8, Pattern::SameShape>(x); }
bool binaryKernelSameShapeSse(const BinaryArgs& x) { return binaryVector<BinarySse, 4, Pattern::SameShape>(x); }
// Here the blocks run along the channels of one pixel, so they are smaller: 12, 8 and 4 floats.
bool binaryKernelPixelBroadcastSse12(const BinaryArgs& x) { return binaryVector<BinarySse, 3, Pattern::Pixel>(x); }
bool binaryKernelPixelBroadcastSse8(const BinaryArgs& x) { return binaryVector<BinarySse, 2, Pattern::Pixel>(x); }
bool binaryKernelPixelBroadcastSse(const BinaryArgs& x) { return binaryVector<BinarySse, 1, Pattern::Pixel>(x); }
bool binaryKernelChannelBroadcastSse12(const BinaryArgs& x) { return binaryVector<BinarySse, 3, Pattern::Channel>(x); }
bool binaryKernelChannelBroadcastSse8(const BinaryArgs& x) { return binaryVector<BinarySse, 2, Pattern::Channel>(x); }
bool binaryKernelChannelBroadcastSse(const BinaryArgs& x) { return binaryVector<BinarySse, 1, Pattern::Channel>(x); }

bool binaryKernelGeneric(const BinaryArgs& x) {
    if (x.kind < 0 || x.kind > 3) return false;
    // Mul and Div ignore the caller's activation and get a default-constructed one. fuseRelu is
    // not read in this kernel.
    const FusedActivation act = isAddSub(x.kind) ? x.act : FusedActivation{};
    const BinaryExtent &A = x.ea, &B = x.eb, &O = x.eo;
    for (int32_t h = 0; h < O.h; ++h)
        for (int32_t w = 0; w < O.w; ++w)
            for (int32_t c = 0; c < O.c; ++c) {
                // The min calls pin a size-1 dimension to index 0, so either operand may broadcast
                // along any axis. The cast makes the products 64-bit.
                const float a = x.a[(static_cast<int64_t>(std::min(h, A.h - 1)) * A.w + std::min(w, A.w - 1)) * A.c +
                                    std::min(c, A.c - 1)];
                const float b = x.b[(static_cast<int64_t>(std::min(h, B.h - 1)) * B.w + std::min(w, B.w - 1)) * B.c +
                                    std::min(c, B.c - 1)];
                x.out[(static_cast<int64_t>(h) * O.w + w) * O.c + c] = fusedScalar(act, binaryScalar(x.kind, a, b));
            }
    return true;
}

}  // namespace x86
}  // namespace ZAI_NS
