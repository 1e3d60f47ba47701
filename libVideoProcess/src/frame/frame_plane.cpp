/*
 * Manages the memory of one picture plane, which is either owned, from alignedAlloc, or borrowed
 * from a caller through Wrap. The external flag tells the two apart and decides whether buffer is
 * freed, so it has to change together with buffer. CreateEmpty and CopyRows both get their memory
 * from Reserve, which turns a borrowed plane back into an owned one.
 */
#include "vistrel/frame_plane.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vistrel/ve_status.h"
#include "frame/aligned_alloc.h"

namespace qel::video {

void FramePlane::Init(int index) {
    Release();
    planeIndex = index;
    buffer = nullptr;
    allocatedSize = 0;
    planeSize = 0;
    stride = 0;
    external = false;
}

// An owned buffer that is large enough is kept, so capacity does not shrink here. When the
// allocation fails the plane is unchanged.
int FramePlane::Reserve(int n) {
    if (n < 1) return kVeFailed;
    if (!external && n <= allocatedSize) return 0;
    auto* fresh = static_cast<uint8_t*>(alignedAlloc(static_cast<size_t>(n), kAlignment));
    if (fresh == nullptr) return kVeFailed;
    // Wrapped memory may already be gone, so it is never read here: only an
    // owned buffer hands its bytes in use on.
    const int kept = external ? 0 : std::clamp(planeSize, 0, n);
    if (buffer != nullptr && kept > 0) std::memcpy(fresh, buffer, static_cast<size_t>(kept));
    if (!external) alignedFree(buffer);
    buffer = fresh;
    allocatedSize = n;
    planeSize = kept;
    external = false;
    return 0;
}

int FramePlane::CreateEmpty(int size, int newStride, int usedSize) {
    if (size < 1 || newStride < 1 || usedSize < 1 || usedSize > size) return kVeFailed;
    stride = newStride;
    if (Reserve(size) != 0) return kVeFailed;
    planeSize = usedSize;
    external = false;
    return 0;
}

int FramePlane::CopyRows(int size, int destStride, int rowLength, int rowCount, const uint8_t* source,
                         int sourceStride) {
    if (size < 1 || destStride < 1 || rowLength < 0 || rowLength > destStride || rowCount < 0) return kVeFailed;
    if (rowCount > 0) {
        if (source == nullptr || sourceStride < rowLength) return kVeFailed;
        // The last row needs no padding: three rows of 20 bytes at stride 32 take 2 * 32 + 20 = 84
        // bytes.
        const int64_t needed = static_cast<int64_t>(rowCount - 1) * destStride + rowLength;
        if (needed > size) return kVeFailed;
    }
    if (Reserve(size) != 0) return kVeFailed;
    for (int row = 0; row < rowCount; ++row) {
        std::memcpy(buffer + static_cast<size_t>(row) * static_cast<size_t>(destStride),
                    source + static_cast<size_t>(row) * static_cast<size_t>(sourceStride),
                    static_cast<size_t>(rowLength));
    }
    // The full size counts as used, even where the rows fill less of it.
    planeSize = size;
    stride = destStride;
    external = false;
    return 0;
}

int FramePlane::Wrap(int size, int newStride, uint8_t* pointer) {
    if (size < 1 || newStride < 1 || pointer == nullptr) return kVeFailed;
    Release();
    allocatedSize = size;
    planeSize = size;
    stride = newStride;
    buffer = pointer;
    external = true;
    return 0;
}

// Leaves stride and planeIndex as they are; Init clears the stride itself.
void FramePlane::Release() {
    if (!external) alignedFree(buffer);
    buffer = nullptr;
    allocatedSize = 0;
    planeSize = 0;
    external = false;
}

// external travels with buffer, so each plane still frees just what it owns.
void FramePlane::Swap(FramePlane& other) {
    std::swap(planeIndex, other.planeIndex);
    std::swap(buffer, other.buffer);
    std::swap(allocatedSize, other.allocatedSize);
    std::swap(planeSize, other.planeSize);
    std::swap(stride, other.stride);
    std::swap(external, other.external);
}

}  // namespace qel::video
