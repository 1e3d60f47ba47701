#pragma once

#include <cstdint>

namespace qel::video {

// One plane of a frame: an owned 64-byte aligned buffer, or memory that
// belongs to someone else and is only wrapped.
class FramePlane {
public:
    static constexpr int kAlignment = 64;

    explicit FramePlane(int index = 0) : planeIndex(index) {}
    ~FramePlane() { Release(); }
    FramePlane(const FramePlane&) = delete;
    FramePlane& operator=(const FramePlane&) = delete;

    // Back to the initial state for the given index; frees an owned buffer.
    void Init(int index);
    // Grows the buffer to at least n bytes, keeping the bytes in use. A plane
    // that wraps external memory always moves to a buffer of its own, empty.
    int Reserve(int n);
    int CreateEmpty(int size, int stride, int usedSize);
    // Copies rowCount rows of rowLength bytes, read sourceStride bytes apart,
    // into rows destStride bytes apart. rowLength must not exceed destStride.
    int CopyRows(int size, int destStride, int rowLength, int rowCount, const uint8_t* source, int sourceStride);
    int Wrap(int size, int stride, uint8_t* pointer);
    void Release();
    void Swap(FramePlane& other);

    int planeIndex = 0;
    uint8_t* buffer = nullptr;
    int allocatedSize = 0;
    int planeSize = 0;
    int stride = 0;
    bool external = false;
};

}  // namespace qel::video
