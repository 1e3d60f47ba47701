/*
 * Checks how numbers are read from space-separated text into a buffer supplied by the caller, with
 * a strict reader, a scanning reader and an integer box reader. Tables pair an input string with
 * the values expected before reading stops, so a bad token shows up as a shorter count rather than
 * an error. Output buffers are prefilled with -1, which lets a test see where writing ended.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "face/landmark_text_reader.h"

namespace qel::video {
namespace {

std::string numbers(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(i) + " ";
    return text;
}

struct ReadCase {
    const char* name;
    std::string text;
    std::vector<float> expected;
};

TEST(LandmarkTextReaderTest, StandardReading) {
    const ReadCase cases[] = {
        {"three_numbers", "10 20 30", {10, 20, 30}},
        {"fractions", "385 12.5 -3.25", {385, 12.5f, -3.25f}},
        {"trailing_space", "1 2 ", {1, 2}},
        {"empty", "", {}},
        {"double_space_stops", "1  2", {1}},
        {"leading_space_stops", " 1 2", {}},
        {"bad_token_stops", "1 abc 3", {1}},
        {"trailing_letters_ignored", "12abc 5", {12, 5}},
        {"line_break_is_not_a_separator", "1\n2 3", {1, 3}},
        {"out_of_range_stops", "1 1e39 3", {1}},
        {"exponent", "1e2 2", {100, 2}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out(kLandmarkTextMaxValues, -1.0f);
        const size_t n = readLandmarkText(c.text, out);
        // Asserted rather than expected, because the loop below indexes the expected values up to
        // n.
        ASSERT_EQ(n, c.expected.size());
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
        EXPECT_EQ(out[n], -1.0f);
    }
}

TEST(LandmarkTextReaderTest, CountsAreCapped) {
    // Six hundred values exceed the cap: 0 to 559 are stored and slot 560 keeps its -1, while a
    // smaller buffer lowers the limit to its own size.
    const std::string text = numbers(600);
    std::vector<float> all(700, -1.0f);
    EXPECT_EQ(readLandmarkText(text, all), kLandmarkTextMaxValues);
    EXPECT_EQ(all[559], 559.0f);
    EXPECT_EQ(all[560], -1.0f);
    std::vector<float> first(kLandmark106Values);
    EXPECT_EQ(readLandmarkText(text, first), kLandmark106Values);
    EXPECT_EQ(first.back(), 211.0f);
    EXPECT_EQ(scanLandmarkText(text, all), kLandmarkTextMaxValues);
    EXPECT_EQ(readLandmarkText(text, std::span<float>()), 0u);
}

TEST(LandmarkTextReaderTest, BoxReading) {
    const struct {
        const char* name;
        std::string text;
        std::vector<int> expected;
    } cases[] = {
        {"four", "10 20 110 140", {10, 20, 110, 140}},
        {"later_tokens_not_read", "1 2 3 4 5 6", {1, 2, 3, 4}},
        {"short", "7 8", {7, 8}},
        {"fraction_truncated", "1.9 2", {1, 2}},
        {"negative", "-5 6", {-5, 6}},
        {"bad_token", "1 x 3 4", {1}},
        {"int_overflow", "1 99999999999 3", {1}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> out(8, -1);
        // The buffer has room for eight, yet six tokens must give four values and leave out[4] at
        // -1.
        const size_t n = readBoxText(c.text, out);
        ASSERT_EQ(n, c.expected.size());
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
        EXPECT_EQ(out[n], -1);
    }
}

TEST(LandmarkTextReaderTest, ScanningReading) {
    const ReadCase cases[] = {
        {"double_space_skipped", "1  2", {1, 2}},     {"line_breaks_skipped", "1\n2 \n 3", {1, 2, 3}},
        {"stops_where_no_number", "1 2 x 3", {1, 2}}, {"odd_count", "10 20 30", {10, 20, 30}},
        {"trailing_space", "4 5 ", {4, 5}},           {"empty", "", {}},
        {"out_of_range_stops", "1 1e39 2", {1}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out(16, -1.0f);
        const size_t n = scanLandmarkText(c.text, out);
        ASSERT_EQ(n, c.expected.size());
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
    }
}

}  // namespace
}  // namespace qel::video
