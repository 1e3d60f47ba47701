/*
 * Turns space-separated number text into values in a caller's span and returns how many were
 * stored. The landmark and box readers share one tokenizer that splits at single spaces and differ
 * in the converter and the limit passed to it; the scanning reader lets strtof walk the text
 * itself, so it takes any whitespace between numbers. A failed conversion ends a read but keeps
 * the values already stored, so callers have to check the count.
 */
#include "util/landmark_text_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/engine_logger.h"

namespace qel::video {
namespace {

std::optional<float> tokenToFloat(const std::string& token) {
    const char* begin = token.c_str();
    char* end = nullptr;
    // strtof sets errno on a range error but never clears it, so a stale ERANGE would reject a
    // good token.
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE) return std::nullopt;
    return value;
}

std::optional<int> tokenToInt(const std::string& token) {
    const char* begin = token.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // Where long is wider than int, ERANGE does not catch values such as 3000000000, so the int
    // bounds are tested too.
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

template <typename T, typename Convert>
size_t readTokens(std::string_view text, std::span<T> out, size_t limit, Convert convert) {
    const size_t wanted = std::min(out.size(), limit);
    size_t count = 0;
    size_t pos = 0;
    std::string token;
    while (count < wanted && pos < text.size()) {
        // Two spaces in a row make an empty token, which fails to convert and ends the read; one
        // trailing space does no harm, as pos then equals text.size().
        const size_t space = text.find(' ', pos);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        token.assign(text.substr(pos, end - pos));
        const auto value = convert(token);
        if (!value) {
            VE_LOGW("landmark or box text: token %zu is not a number", count);
            break;
        }
        out[count++] = *value;
        if (space == std::string_view::npos) break;
        pos = space + 1;
    }
    return count;
}

}  // namespace

size_t readLandmarkText(std::string_view text, std::span<float> out) {
    return readTokens(text, out, kLandmarkTextMaxValues, tokenToFloat);
}

size_t readBoxText(std::string_view text, std::span<int> out) {
    return readTokens(text, out, kBoxTextMaxValues, tokenToInt);
}

size_t scanLandmarkText(std::string_view text, std::span<float> out) {
    const size_t wanted = std::min(out.size(), kLandmarkTextMaxValues);
    const std::string copy(text);  // strtof needs a terminated string
    const char* cursor = copy.c_str();
    size_t count = 0;
    while (count < wanted) {
        char* end = nullptr;
        errno = 0;
        const float value = std::strtof(cursor, &end);
        // strtof leaves end at cursor when no number follows, which is also how the end of the
        // text stops the loop: "1 2 x" gives 2 values.
        if (end == cursor || errno == ERANGE) break;
        out[count++] = value;
        cursor = end;
    }
    return count;
}

}  // namespace qel::video
