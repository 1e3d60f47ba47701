/*
 * Builds the shared slice body with AVX vectors; the target macro must precede its include.
 */
#include "impl_x86/common/vector_traits.h"

#define ZAI_SLICE_TARGET ZAI_TARGET_AVX

#include "impl_x86/slice/slice_vector_impl.h"

namespace ZAI_NS {
namespace x86 {
ZAI_SLICE_TARGET bool sliceKernelAvx(const SliceArgs& a) { return sliceVector<AvxVec>(a); }
}  // namespace x86
}  // namespace ZAI_NS
