/*
 * Reads and writes numbers through std::from_chars and std::to_chars, which take no notice of the
 * host's locale. The readNumber overloads share skipLead, which steps over blanks and notes the
 * sign; the magnitude is then parsed unsigned and the sign applied last. A failed read returns 0
 * and leaves out as it was.
 */
#include "foundation/number_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

namespace qel::video {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Where the number proper starts, past the blanks and one sign.
struct Lead {
    size_t digits;
    bool negative;
};

Lead skipLead(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && isBlank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    return {at, negative};
}

template <typename T>
size_t readFloating(std::string_view text, T& out) {
    const Lead lead = skipLead(text);
    const char* first = text.data() + lead.digits;
    const char* last = text.data() + text.size();
    // A second sign is no number; from_chars itself would take a '-'.
    if (first == last || *first == '+' || *first == '-') return 0;
    T value{};
    std::from_chars_result result{};
    // "0x" is a prefix only when a hex digit follows, so "0xg" reads as 0 and consumes one
    // character. from_chars expects no prefix, hence first + 2.
    const bool hex = last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X') &&
                     (isHexDigit(first[2]) || (first[2] == '.' && last - first > 3 && isHexDigit(first[3])));
    if (hex) {
        result = std::from_chars(first + 2, last, value, std::chars_format::hex);
    } else {
        result = std::from_chars(first, last, value, std::chars_format::general);
    }
    if (result.ec != std::errc() || std::fpclassify(value) == FP_SUBNORMAL) return 0;
    out = lead.negative ? -value : value;
    return static_cast<size_t>(result.ptr - text.data());
}

}  // namespace

size_t readNumber(std::string_view text, int& out) {
    const Lead lead = skipLead(text);
    const char* first = text.data() + lead.digits;
    const char* last = text.data() + text.size();
    if (first == last || *first == '+' || *first == '-') return 0;
    unsigned long long magnitude = 0;
    const std::from_chars_result result = std::from_chars(first, last, magnitude, 10);
    if (result.ec != std::errc()) return 0;
    // One more is allowed below zero: magnitude 2147483648 passes with a minus sign and is refused
    // without one.
    const unsigned long long limit = static_cast<unsigned long long>(INT_MAX) + (lead.negative ? 1 : 0);
    if (magnitude > limit) return 0;
    // Negated in 64 bits, since that magnitude does not fit an int.
    out = lead.negative ? static_cast<int>(-static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
    // Counted from the start of text: " -12x" gives 4.
    return static_cast<size_t>(result.ptr - text.data());
}

size_t readNumber(std::string_view text, float& out) { return readFloating(text, out); }

size_t readNumber(std::string_view text, double& out) { return readFloating(text, out); }

std::string formatFixed(double value) {
    // The largest double has 309 integer digits.
    char buffer[320];
    // The longest text is 309 digits, a sign, a point and six decimals, 317 characters, so buffer
    // holds it.
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return std::string();
    return std::string(buffer, result.ptr);
}

}  // namespace qel::video
