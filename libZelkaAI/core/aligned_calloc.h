#pragma once

#include <cstdint>

#include "core/build_config.h"

namespace ZAI_NS {

// Zero-filled block of at least size bytes aligned to alignment (a nonzero
// power of two). extra is the slack requested beyond size + 8; negative means
// twice the alignment. The calloc pointer sits in the 8 bytes before the block.
// Null on a bad alignment, an overflowing size or an exhausted heap.
void* alignedCalloc(uint64_t size, uint64_t alignment, int32_t extra);

// Releases a block from alignedCalloc; null is ignored.
void alignedFree(void* block);

inline constexpr uint64_t kTensorAlignment = 64;

}  // namespace ZAI_NS
