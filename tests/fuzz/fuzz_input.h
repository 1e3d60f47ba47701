#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace qel::video::fuzz {

// Takes fixed-size fields off the front of a fuzzer input; what is left is
// the payload. A short input yields zeros.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take() {
        T value{};
        const size_t n = size_ < sizeof(T) ? size_ : sizeof(T);
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::string text() const { return std::string(reinterpret_cast<const char*>(data_), size_); }

private:
    const uint8_t* data_;
    size_t size_;
};

}  // namespace qel::video::fuzz
