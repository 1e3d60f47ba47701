/*
 * Pins how VEValue stores, converts, prints and parses its types, and how VEConfigSetting keeps
 * such values. The tables use numeric type codes: 0 bool, 1 int, 2 float, 3 double, 4 string, 5
 * pair and 255 for empty. A getter that does not fit the stored type answers with a default
 * instead of an error, so the tests compare the type as well as the converted results. The store
 * tests rely on copies sharing one holder, which lets a value outlive its replacement in the
 * store.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/ve_config_setting.h"
#include "vistrel/ve_value.h"

namespace qel::video {
namespace {

// A scoped enum does not convert to int by itself, so this key shows that makePair takes it and
// stores the number 103.
enum class Area : int { kChin = 103 };

// The stored value, its type code and what each getter must answer for it.
struct ConversionCase {
    const char* name;
    VEValue value;
    int type;
    bool asBool;
    int asInt;
    float asFloat;
    double asDouble;
    const char* asString;
};

// Conversion is narrow on purpose of the table: an int also reads as bool, float and double, a
// float also as double, and the other types only as themselves. An int is true only when positive,
// so -1 is false. Strings are not parsed, so "7" gives 0, and a null char pointer makes an empty
// value.
TEST(VEValueTest, ConversionsFollowTheStoredType) {
    const ConversionCase cases[] = {
        {"empty", VEValue(), 255, false, 0, 0.0f, 0.0, ""},
        {"bool_true", VEValue(true), 0, true, 0, 0.0f, 0.0, ""},
        {"bool_false", VEValue(false), 0, false, 0, 0.0f, 0.0, ""},
        {"int_0", VEValue(0), 1, false, 0, 0.0f, 0.0, ""},
        {"int_2", VEValue(2), 1, true, 2, 2.0f, 2.0, ""},
        {"int_3", VEValue(3), 1, true, 3, 3.0f, 3.0, ""},
        {"int_negative", VEValue(-1), 1, false, -1, -1.0f, -1.0, ""},
        {"float_2_5", VEValue(2.5f), 2, false, 0, 2.5f, 2.5, ""},
        {"double_2_5", VEValue(2.5), 3, false, 0, 0.0f, 2.5, ""},
        {"string_true", VEValue("true"), 4, false, 0, 0.0f, 0.0, "true"},
        {"string_number", VEValue(std::string("7")), 4, false, 0, 0.0f, 0.0, "7"},
        {"null_string", VEValue(static_cast<const char*>(nullptr)), 255, false, 0, 0.0f, 0.0, ""},
        {"pair", VEValue::makePair(3, 40), 5, false, 0, 0.0f, 0.0, ""},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(c.value.isValid(), c.type != 255);
        EXPECT_EQ(c.value.toBool(), c.asBool);
        EXPECT_EQ(c.value.toInt(), c.asInt);
        EXPECT_EQ(c.value.toFloat(), c.asFloat);
        EXPECT_EQ(c.value.toDouble(), c.asDouble);
        EXPECT_EQ(c.value.toString(), c.asString);
    }
}

TEST(VEValueTest, PairsReportIntKeyAndValueTypes) {
    const VEValue plain = VEValue::makePair(3, 40);
    const VEValue area = VEValue::makePair(Area::kChin, 25);
    int key = 0, value = 0;
    for (const VEValue& v : {plain, area}) {
        EXPECT_EQ(v.type(), 5);
        EXPECT_EQ(v.keyType(), 1);
        EXPECT_EQ(v.valueType(), 1);
    }
    ASSERT_TRUE(plain.toPair(key, value));
    EXPECT_EQ(key, 3);
    EXPECT_EQ(value, 40);
    ASSERT_TRUE(area.toPair(key, value));
    EXPECT_EQ(key, 103);
    EXPECT_EQ(value, 25);
    // A value that is not a pair refuses toPair and reports 255, the empty code, as its key type.
    EXPECT_FALSE(VEValue(3).toPair(key, value));
    EXPECT_EQ(VEValue(3).keyType(), 255);
    EXPECT_EQ(VEValue().keyType(), 255);
}

TEST(VEValueTest, CopiesShareTheHolder) {
    const VEValue a(std::string("text"));
    const VEValue b = a;  // NOLINT(performance-unnecessary-copy-initialization)
    // Equal addresses prove that the copy refers to the same stored object and did not duplicate
    // the text.
    EXPECT_EQ(a.holder().get(), b.holder().get());
    EXPECT_EQ(b.toString(), "text");
}

struct TextCase {
    const char* name;
    VEValue value;
    // The type code asked for, which may differ from the stored one.
    int requested;
    bool ok;
    const char* text;
};

// The text follows the getter of the requested type. Float 2.5 as int is "0", because toInt gives
// 0 for a float, and int 5 as string is an empty text; both still count as success. Only the
// unknown code 7 fails.
TEST(VEValueTest, ToTextUsesTheRequestedForm) {
    const TextCase cases[] = {
        {"int_as_float", VEValue(3), 2, true, "3.000000"},
        {"float_as_int", VEValue(2.5f), 1, true, "0"},
        {"empty_as_bool", VEValue(), 0, true, "false"},
        {"int_as_bool", VEValue(2), 0, true, "true"},
        {"float_as_float", VEValue(0.5f), 2, true, "0.500000"},
        {"double_as_double", VEValue(-1.25), 3, true, "-1.250000"},
        {"float_as_double", VEValue(0.5f), 3, true, "0.500000"},
        {"large_double", VEValue(1e70), 3, true,
         "10000000000000000725314363815292351261583744096465219555182101554790400.000000"},
        {"int_as_int", VEValue(-42), 1, true, "-42"},
        {"string_as_string", VEValue("abc"), 4, true, "abc"},
        {"int_as_string", VEValue(5), 4, true, ""},
        {"unknown_type", VEValue(5), 7, false, "unchanged"},
        {"pair_as_int", VEValue::makePair(1, 2), 1, true, "0"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker shows that a failed call leaves the output untouched.
        std::string out = "unchanged";
        EXPECT_EQ(c.value.toText(out, c.requested), c.ok);
        EXPECT_EQ(out, c.text);
    }
}

// Three outcomes of fromText: no value at all, a present value that is empty, and a present value
// with a type.
enum class Parsed { kFailure, kEmpty, kValue };

struct FromTextCase {
    const char* name;
    std::string text;
    int type;
    Parsed outcome;
    VEValue expected;
};

// Numbers are read from the front and the rest is ignored, so "12abc" is 12, while no digits or a
// value out of range is a failure. Bool does not fail here: anything but exactly "true" is false.
// Empty text and an unknown type code give an empty value, not a failure.
TEST(VEValueTest, FromTextParsesOrReportsFailure) {
    const FromTextCase cases[] = {
        {"true", "true", 0, Parsed::kValue, VEValue(true)},
        {"True", "True", 0, Parsed::kValue, VEValue(false)},
        {"one_as_bool", "1", 0, Parsed::kValue, VEValue(false)},
        {"true_with_blank", "true ", 0, Parsed::kValue, VEValue(false)},
        {"empty_int", "", 1, Parsed::kEmpty, VEValue()},
        {"empty_string", "", 4, Parsed::kEmpty, VEValue()},
        {"trailing_letters", "12abc", 1, Parsed::kValue, VEValue(12)},
        {"leading_blanks", "  -4", 1, Parsed::kValue, VEValue(-4)},
        {"plus_sign", "+7", 1, Parsed::kValue, VEValue(7)},
        {"int_max", "2147483647", 1, Parsed::kValue, VEValue(2147483647)},
        {"int_overflow", "2147483648", 1, Parsed::kFailure, VEValue()},
        {"int_underflow", "-2147483649", 1, Parsed::kFailure, VEValue()},
        {"long_overflow", "99999999999999999999999", 1, Parsed::kFailure, VEValue()},
        {"letters_int", "abc", 1, Parsed::kFailure, VEValue()},
        {"letters_float", "abc", 2, Parsed::kFailure, VEValue()},
        {"letters_double", "abc", 3, Parsed::kFailure, VEValue()},
        {"blank_only_int", " ", 1, Parsed::kFailure, VEValue()},
        {"float", "0.5", 2, Parsed::kValue, VEValue(0.5f)},
        {"float_exponent", "1.5e2x", 2, Parsed::kValue, VEValue(150.0f)},
        {"float_overflow", "1e39", 2, Parsed::kFailure, VEValue()},
        {"double", "-2.25", 3, Parsed::kValue, VEValue(-2.25)},
        {"double_overflow", "1e400", 3, Parsed::kFailure, VEValue()},
        {"string", "hello world", 4, Parsed::kValue, VEValue("hello world")},
        {"unknown_type", "1", 9, Parsed::kEmpty, VEValue()},
    };
    for (const FromTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<VEValue> v = VEValue::fromText(c.text, c.type);
        // Only failure needs its own branch; an expected empty value is checked below through its
        // type 255.
        if (c.outcome == Parsed::kFailure) {
            EXPECT_FALSE(v.has_value());
            continue;
        }
        ASSERT_TRUE(v.has_value());
        // The type must be compared too, because an empty value and VEValue(false) give the same
        // answers from the getters.
        EXPECT_EQ(v->type(), c.expected.type());
        EXPECT_EQ(v->toBool(), c.expected.toBool());
        EXPECT_EQ(v->toInt(), c.expected.toInt());
        EXPECT_EQ(v->toDouble(), c.expected.toDouble());
        EXPECT_EQ(v->toString(), c.expected.toString());
    }
}

TEST(VEConfigSettingTest, StoresPerGroupAndKey) {
    VEConfigSetting store;
    // A missing entry reads as the empty value, so get alone cannot tell it from an entry that was
    // stored empty.
    EXPECT_EQ(store.get("g", "k").type(), 255);
    EXPECT_EQ(store.set("g", "k", VEValue(1)), 0);
    EXPECT_EQ(store.set("g", "k", VEValue(2)), 0);
    // The second set replaces the first.
    EXPECT_EQ(store.get("g", "k").toInt(), 2);
    EXPECT_EQ(store.set("other", "k", VEValue("x")), 0);
    EXPECT_EQ(store.get("g", "k").toInt(), 2);
    EXPECT_EQ(store.get("other", "k").toString(), "x");
    EXPECT_EQ(store.get("g", "other").type(), 255);
    // The empty value can be stored and reads back empty.
    EXPECT_EQ(store.set("g", "k", VEValue()), 0);
    EXPECT_FALSE(store.get("g", "k").isValid());
    // Group and key are not concatenated: ("ab", "c") and ("a", "bc") differ.
    store.set("ab", "c", VEValue(1));
    store.set("a", "bc", VEValue(2));
    EXPECT_EQ(store.get("ab", "c").toInt(), 1);
    EXPECT_EQ(store.get("a", "bc").toInt(), 2);
}

TEST(VEConfigSettingTest, ValueReadStaysValidWhileTheStoreChanges) {
    VEConfigSetting store;
    store.set("g", "k", VEValue(std::string(100, 'a')));
    // Taken before the writer starts, so it must keep the 100 letters through all 2000
    // replacements.
    const VEValue held = store.get("g", "k");
    std::thread writer([&] {
        // Lengths run from 50 to 99, so the stored text keeps changing size as well as content.
        for (int i = 0; i < 2000; ++i) store.set("g", "k", VEValue(std::string(50 + i % 50, 'b')));
    });
    for (int i = 0; i < 2000; ++i) {
        const VEValue now = store.get("g", "k");
        // A read may see the first text or any later one, so only the string type is certain.
        EXPECT_EQ(now.type(), 4);
    }
    // The writer uses store by reference and must end before store is destroyed. The loop above
    // uses EXPECT, which does not return early, so this join is reached.
    writer.join();
    EXPECT_EQ(held.toString(), std::string(100, 'a'));
}

}  // namespace
}  // namespace qel::video
