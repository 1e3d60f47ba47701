#include "core/aligned_calloc.h"

#include <cstdlib>
#include <cstring>

namespace ZAI_NS {

void* alignedCalloc(uint64_t size, uint64_t alignment, int32_t extra) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    // The block start lies up to 8 + alignment bytes past the raw pointer, so
    // less slack than one alignment could end the block outside the allocation.
    uint64_t slack = extra < 0 ? 2 * alignment : static_cast<uint64_t>(extra);
    if (slack < alignment) slack = alignment;
    if (size > UINT64_MAX - 8 - slack) return nullptr;
    void* raw = std::calloc(1, size + 8 + slack);
    if (raw == nullptr) return nullptr;
    const uintptr_t start = ((reinterpret_cast<uintptr_t>(raw) + 8) | (alignment - 1)) + 1;
    void* block = reinterpret_cast<void*>(start);
    std::memcpy(static_cast<char*>(block) - 8, &raw, sizeof raw);
    return block;
}

void alignedFree(void* block) {
    if (block == nullptr) return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - 8, sizeof raw);
    std::free(raw);
}

}  // namespace ZAI_NS
