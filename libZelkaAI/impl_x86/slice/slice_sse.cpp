/*
 * Builds the shared slice body with SSE vectors, under an empty target macro.
 */
#include "impl_x86/common/vector_traits.h"

#define ZAI_SLICE_TARGET

#include "impl_x86/slice/slice_vector_impl.h"

namespace ZAI_NS {
namespace x86 {
bool sliceKernelSse(const SliceArgs& a) { return sliceVector<SseVec>(a); }
}  // namespace x86
}  // namespace ZAI_NS
