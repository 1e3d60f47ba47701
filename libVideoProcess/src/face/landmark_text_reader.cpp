#include "face/landmark_text_reader.h"

#include <algorithm>
#include <optional>

#include "foundation/engine_logger.h"
#include "foundation/number_text.h"

namespace qel::video {
namespace {

template <typename T, typename Convert>
size_t readTokens(std::string_view text, std::span<T> out, size_t limit, Convert convert) {
    const size_t wanted = std::min(out.size(), limit);
    size_t count = 0;
    size_t pos = 0;
    while (count < wanted && pos < text.size()) {
        const size_t space = text.find(' ', pos);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        const auto value = convert(text.substr(pos, end - pos));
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
    return readTokens(text, out, kLandmarkTextMaxValues, parseNumber<float>);
}

size_t readBoxText(std::string_view text, std::span<int> out) {
    return readTokens(text, out, kBoxTextMaxValues, parseNumber<int>);
}

size_t scanLandmarkText(std::string_view text, std::span<float> out) {
    const size_t wanted = std::min(out.size(), kLandmarkTextMaxValues);
    size_t count = 0;
    while (count < wanted) {
        float value = 0.0f;
        const size_t used = readNumber(text, value);
        if (used == 0) break;
        out[count++] = value;
        text.remove_prefix(used);
    }
    return count;
}

}  // namespace qel::video
