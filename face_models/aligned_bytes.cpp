// The first successful allocate fixes the block and its size; the destructor returns it to the
// allocator it came from.
#define ZAI_NS ZELKA_AI
#define ZAI_BUILD 1

#include "aligned_bytes.h"

#include "core/aligned_calloc.h"

namespace qel::face {

AlignedBytes::~AlignedBytes() { ZELKA_AI::alignedFree(data_); }

bool AlignedBytes::allocate(size_t size) {
    if (data_ == nullptr) data_ = static_cast<uint8_t*>(ZELKA_AI::alignedCalloc(size, ZELKA_AI::kTensorAlignment, -1));
    return data_ != nullptr;
}

}  // namespace qel::face
