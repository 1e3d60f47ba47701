#pragma once
// A zero-filled, 64-byte aligned working buffer from the runtime's allocator.

#include <cstddef>
#include <cstdint>

namespace qel::face {

class AlignedBytes {
public:
    AlignedBytes() = default;
    ~AlignedBytes();
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;

    // Allocates once; later calls keep the block. False when out of memory.
    bool allocate(size_t size);
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
};

}  // namespace qel::face
