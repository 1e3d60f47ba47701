#pragma once
// Integers as decimal text, whatever the host's locale.
#include <charconv>
#include <cstdint>
#include <string>

namespace qel::ext {

inline void appendDecimal(std::string* text, int64_t value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof(digits), value);
    text->append(digits, r.ptr);
}

inline std::string decimalText(int64_t value) {
    std::string text;
    appendDecimal(&text, value);
    return text;
}

}  // namespace qel::ext
