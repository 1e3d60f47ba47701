#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel::video {

// Number texts read and written the same way whatever locale the host chose.
//
// readNumber reads one base-10 number at the start of text as the standard
// string-to-number conversions do in the "C" locale: leading blanks
// (" \t\n\v\f\r") and one '+' or '-' are skipped, floats also take "inf",
// "nan" and "0x" hexadecimal forms, and reading stops at the first character
// that is not part of the number. Returns the characters consumed, blanks and
// sign included, or 0 when no number is there or it is out of range (floats:
// beyond the largest finite value, or not zero but below the smallest normal one).
size_t readNumber(std::string_view text, int& out);
size_t readNumber(std::string_view text, float& out);
size_t readNumber(std::string_view text, double& out);

// The number at the start of text, read as readNumber reads it.
template <typename T>
std::optional<T> parseNumber(std::string_view text) {
    T value{};
    if (readNumber(text, value) == 0) return std::nullopt;
    return value;
}

// Fixed notation with six decimals, as "%f" writes in the "C" locale.
std::string formatFixed(double value);

}  // namespace qel::video
