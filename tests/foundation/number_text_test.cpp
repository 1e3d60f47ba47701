/*
 * Compares readNumber and formatFixed with strtol, strtof, strtod and snprintf, then checks that
 * value, landmark and box texts keep the decimal point under the CommaLocaleTest fixture. For
 * reading, a text goes through both readers as int, float and double, and the consumed length is
 * compared before the value. The comparisons with the C library hold only while LC_NUMERIC is "C",
 * so those two tests assert that first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "comma_locale.h"
#include "foundation/number_text.h"
#include "face/landmark_text_reader.h"
#include "vistrel/ve_value.h"

namespace qel::video {
namespace {

// The C library's own conversions in the "C" locale are the oracle: the
// locale-free readers must accept exactly what they accept.
template <typename T>
size_t libcRead(const std::string& text, T& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // The conversions set errno on a range error but do not clear it on success, so a value left
    // by an earlier text would look like a failure.
    errno = 0;
    if constexpr (std::is_same_v<T, int>) {
        const long v = std::strtol(begin, &end, 10);
        // Where long is wider than int, 2147483648 converts without ERANGE, so the int limits need
        // their own test. Nothing consumed and out of range both become 0, the failure result.
        if (end == begin || errno == ERANGE || v < std::numeric_limits<int>::min() ||
            v > std::numeric_limits<int>::max())
            return 0;
        out = static_cast<int>(v);
    } else if constexpr (std::is_same_v<T, float>) {
        const float v = std::strtof(begin, &end);
        if (end == begin || errno == ERANGE) return 0;
        out = v;
    } else {
        const double v = std::strtod(begin, &end);
        if (end == begin || errno == ERANGE) return 0;
        out = v;
    }
    // Counts from the start of the text, so skipped blanks are included: "  -4" gives 4, and
    // "12abc" gives 2.
    return static_cast<size_t>(end - begin);
}

template <typename T>
void expectSameAsLibc(const std::string& text) {
    T ours{}, theirs{};
    const size_t usedOurs = readNumber(text, ours);
    const size_t usedTheirs = libcRead(text, theirs);
    // Lengths come first because on failure neither value means anything. This ASSERT leaves only
    // the helper, so the caller goes on with the next type.
    ASSERT_EQ(usedOurs, usedTheirs);
    if (usedOurs == 0) return;
    if constexpr (std::is_same_v<T, int>) {
        EXPECT_EQ(ours, theirs);
    } else if (std::isnan(theirs)) {
        // NaN is unequal to itself, so EXPECT_EQ would fail even for matching results. The sign
        // bit still tells "nan" from "-nan".
        EXPECT_TRUE(std::isnan(ours));
        EXPECT_EQ(std::signbit(ours), std::signbit(theirs));
    } else {
        EXPECT_EQ(ours, theirs);
        // -0.0 == 0.0 holds, so only the sign bit shows whether "-0" kept its minus.
        EXPECT_EQ(std::signbit(ours), std::signbit(theirs));
    }
}

TEST(NumberTextTest, ReadsWhatTheCLocaleConversionsRead) {
    const char* texts[] = {
        "0",
        "-0",
        "+7",
        "  -4",
        "\t\n\v\f\r12",
        "12abc",
        "+-1",
        "-+1",
        "--1",
        "++1",
        "+",
        "-",
        "",
        " ",
        "abc",
        ".5",
        "5.",
        "-.25e1",
        "1e",
        "1e+",
        "1e-2x",
        "1,5",
        "0.5",
        "007",
        "2147483647",
        "2147483648",
        "-2147483648",
        "-2147483649",
        "99999999999999999999999",
        "1e39",
        "-1e39",
        "1e38",
        "1e-40",
        "1e-50",
        "1e-310",
        "1e-400",
        "1e308",
        "1e309",
        "inf",
        "-Infinity",
        "infinit",
        "nan",
        "-nan",
        "NaN(x1)",
        "0x",
        "0x1p3",
        "-0X1.8p1",
        "0x.8",
        "0xg",
        "0x1p",
        "1.17549435e-38",
        "3.4028235e38",
        "3.4028236e38",
    };
    // A null locale argument only queries the current setting.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (const char* text : texts) {
        SCOPED_TRACE(::testing::Message() << '"' << text << '"');
        expectSameAsLibc<int>(text);
        expectSameAsLibc<float>(text);
        expectSameAsLibc<double>(text);
    }
}

TEST(NumberTextTest, ReadingStopsAtTheEndOfTheView) {
    // The characters after the view are never read.
    const std::string text = "12345";
    int i = 0;
    EXPECT_EQ(readNumber(std::string_view(text).substr(0, 2), i), 2u);
    EXPECT_EQ(i, 12);
    float f = 0.0f;
    // The view holds "1.5", so the result is 1.5 and not the 1500 that the whole literal would
    // give.
    EXPECT_EQ(readNumber(std::string_view("1.5e3", 3), f), 3u);
    EXPECT_EQ(f, 1.5f);
    // With only "0x" in view there is no hex digit, so the number is the single "0" and one
    // character is used. The full literal would read as 8.
    EXPECT_EQ(readNumber(std::string_view("0x1p3", 2), f), 1u);
    EXPECT_EQ(f, 0.0f);
}

TEST(NumberTextTest, FormatsAsPercentFInTheCLocale) {
    const double values[] = {
        0.0,
        -0.0,
        0.5,
        -2.25,
        1.0 / 3.0,
        0.0000005,
        0.0000015,
        2.5e-7,
        123456789.125,
        1e70,
        -1e300,
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::denorm_min(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
    };
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (const double value : values) {
        // The longest text here comes from the largest double: 309 digits, a point, six decimals
        // and the terminator make 317 characters, so 400 leaves room.
        std::vector<char> expected(400);
        std::snprintf(expected.data(), expected.size(), "%f", value);
        EXPECT_EQ(formatFixed(value), expected.data()) << value;
    }
}

using test::CommaLocaleTest;

TEST_F(CommaLocaleTest, ValueTextsStayPointDecimal) {
    std::string text;
    ASSERT_TRUE(VEValue(0.5f).toText(text, VEValue::kFloat));
    EXPECT_EQ(text, "0.500000");
    ASSERT_TRUE(VEValue(-1.25).toText(text, VEValue::kDouble));
    EXPECT_EQ(text, "-1.250000");
    // The requested type picks the form, so a stored int comes out with six decimals.
    ASSERT_TRUE(VEValue(3).toText(text, VEValue::kFloat));
    EXPECT_EQ(text, "3.000000");

    const std::optional<VEValue> f = VEValue::fromText(" +0.5", VEValue::kFloat);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->toFloat(), 0.5f);
    const std::optional<VEValue> d = VEValue::fromText("-2.25e1", VEValue::kDouble);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->toDouble(), -22.5);
    // A comma is where a number ends, as in the "C" locale.
    const std::optional<VEValue> comma = VEValue::fromText("0,5", VEValue::kFloat);
    // The result is a value and not a failure: reading takes "0", stops at the comma and ignores
    // the rest.
    ASSERT_TRUE(comma.has_value());
    EXPECT_EQ(comma->toFloat(), 0.0f);
}

TEST_F(CommaLocaleTest, LandmarkTextsStayPointDecimal) {
    std::vector<float> out(4, -1.0f);
    // The expected numbers are exact in binary, so plain equality is enough. The return value is
    // the count of numbers read, here 3 although four slots are offered.
    ASSERT_EQ(readLandmarkText("12.5 -3.25 0.5", out), 3u);
    EXPECT_EQ(out[0], 12.5f);
    EXPECT_EQ(out[1], -3.25f);
    EXPECT_EQ(out[2], 0.5f);
    ASSERT_EQ(scanLandmarkText(" 1.5\n+2.75", out), 2u);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], 2.75f);
    std::vector<int> box(4, -1);
    ASSERT_EQ(readBoxText("10 20.5 30 40", box), 4u);
    // An int slot takes 20 from "20.5"; the fraction is dropped, not rounded.
    EXPECT_EQ(box[1], 20);
}

}  // namespace
}  // namespace qel::video
