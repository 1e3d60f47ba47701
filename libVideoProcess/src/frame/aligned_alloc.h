#pragma once

#include <cstddef>

namespace qel::video {

// Null when size is 0 or alignment is 0 or not a power of two. The two 64-bit
// words before the returned address hold the size and the raw allocation.
void* alignedAlloc(size_t size, size_t alignment);
// Null is ignored.
void alignedFree(void* pointer);

}  // namespace qel::video
