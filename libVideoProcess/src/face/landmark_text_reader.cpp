/*
 * Turns space-separated number text into floats or ints written to the caller's buffer. Landmark
 * and box texts share one token loop that cuts at spaces, while the scanning reader walks the text
 * without cutting it. Both landmark readings add to a process-wide count; box texts do not.
 */
#include "face/landmark_text_reader.h"

#include <algorithm>
#include <atomic>

#include "foundation/engine_logger.h"
#include "foundation/number_text.h"

namespace qel::video {
namespace {

std::atomic<uint64_t> gLandmarkTextReads{0};

template <typename T>
size_t readTokens(std::string_view text, std::span<T> out, size_t limit, bool& whole) {
    const size_t wanted = std::min(out.size(), limit);
    size_t count = 0;
    size_t pos = 0;
    whole = true;
    while (count < wanted && pos < text.size()) {
        const size_t space = text.find(' ', pos);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        const std::string_view token = text.substr(pos, end - pos);
        T value{};
        const size_t used = readNumber(token, value);
        if (used == 0) {
            VE_LOGW("landmark or box text: token %zu is not a number", count);
            whole = false;
            break;
        }
        // A token such as "12abc" still stores 12 and reading goes on, but whole then stays false.
        if (used != token.size()) whole = false;
        out[count++] = value;
        if (space == std::string_view::npos) break;
        // After a trailing space pos equals text.size(), so the loop ends without seeing an empty
        // token.
        pos = space + 1;
    }
    return count;
}

}  // namespace

size_t readLandmarkText(std::string_view text, std::span<float> out) {
    bool whole = true;
    return readLandmarkText(text, out, whole);
}

size_t readLandmarkText(std::string_view text, std::span<float> out, bool& whole) {
    gLandmarkTextReads.fetch_add(1, std::memory_order_relaxed);
    return readTokens(text, out, kLandmarkTextMaxValues, whole);
}

size_t readBoxText(std::string_view text, std::span<int> out) {
    bool whole = true;
    return readTokens(text, out, kBoxTextMaxValues, whole);
}

size_t scanLandmarkText(std::string_view text, std::span<float> out) {
    gLandmarkTextReads.fetch_add(1, std::memory_order_relaxed);
    const size_t wanted = std::min(out.size(), kLandmarkTextMaxValues);
    size_t count = 0;
    while (count < wanted) {
        float value = 0.0f;
        const size_t used = readNumber(text, value);
        if (used == 0) break;
        out[count++] = value;
        // The next number starts right where this one ended. "1 2x 3" therefore stops at x with
        // two values, where the token loop stores three.
        text.remove_prefix(used);
    }
    return count;
}

uint64_t landmarkTextReads() { return gLandmarkTextReads.load(std::memory_order_relaxed); }

}  // namespace qel::video
