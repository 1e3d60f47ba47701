/*
 * Returns aligned blocks cut from a larger malloc block, with a 16-byte header just below the
 * returned address from which alignedFree recovers the pointer malloc gave.
 */
#include "frame/aligned_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qel::video {

namespace {
constexpr size_t kHeader = 16;
}

void* alignedAlloc(size_t size, size_t alignment) {
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    if (size > std::numeric_limits<size_t>::max() - alignment - (kHeader - 1)) return nullptr;
    void* raw = std::malloc(size + alignment + (kHeader - 1));
    if (raw == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + kHeader;
    // Rounds up past the header: raw 0x1010 with alignment 64 gives start 0x1020 and aligned
    // 0x1040. At most alignment - 1 bytes are skipped, which the malloc size covers.
    const uintptr_t aligned = (start + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    const uint64_t rawWord = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(raw));
    const uint64_t sizeWord = static_cast<uint64_t>(size);
    std::memcpy(reinterpret_cast<void*>(aligned - 8), &rawWord, sizeof(rawWord));
    std::memcpy(reinterpret_cast<void*>(aligned - 16), &sizeWord, sizeof(sizeWord));
    return reinterpret_cast<void*>(aligned);
}

// Takes only pointers from alignedAlloc, as it reads the word before them.
void alignedFree(void* pointer) {
    if (pointer == nullptr) return;
    uint64_t rawWord = 0;
    std::memcpy(&rawWord, static_cast<uint8_t*>(pointer) - 8, sizeof(rawWord));
    std::free(reinterpret_cast<void*>(static_cast<uintptr_t>(rawWord)));
}

}  // namespace qel::video
