/*
 * Instantiates the shared concat body with AvxVec; the target macro must be defined before the
 * template header, whose functions expand it.
 */
#include "impl_x86/common/vector_traits.h"

#define ZAI_CONCAT_TARGET ZAI_TARGET_AVX

#include "impl_x86/concat/concat_vector_impl.h"

namespace ZAI_NS {
namespace x86 {

ZAI_CONCAT_TARGET bool concatKernelAvx(std::span<const ConcatInput> inputs, float* out, int32_t outH, int32_t outW,
                                       int32_t axis) {
    return concatVector<AvxVec>(inputs, out, outH, outW, axis);
}

}  // namespace x86
}  // namespace ZAI_NS
