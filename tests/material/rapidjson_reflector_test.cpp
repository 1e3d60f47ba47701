/*
 * Checks how JSON text becomes config structs and how structs become text again. The reading tests
 * pass a text and a ReflectorContext through readText, then look at two results: the values in the
 * struct, and the member, index and type code that the context recorded. A value of the wrong type
 * leaves a report in the context, whereas a text that cannot be parsed gives defaults and no
 * report. The writing tests compare exact text, since layout and number form are part of the
 * format, and then read written text back to the same values.
 */
#include "util/reflectjson/rapidjson_reflector.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "material/material_config.h"
#include "small_stack.h"

namespace qel::video {
namespace {

// The context is the caller's and collects the outcome of the read, so a test that checks one text
// at a time makes a new context for each. The size is passed along with the data, which lets a
// text contain zero bytes.
template <typename S>
S readText(const std::string& text, ReflectorContext& context) {
    return fromJsonText<S>(text.data(), text.size(), &context);
}

// Every JSON type is reported with its own code when a text is expected.
TEST(RapidjsonReflector, MismatchTypeCodes) {
    // The codes equal the values of rapidjson::Type, where false and true are separate types and
    // whole and fractional numbers share 6. Code 5, a string, is absent because a string is what
    // path accepts; the check after the loop covers it with a boolean field.
    const struct {
        const char* value;
        int code;
    } cases[] = {{"null", 0}, {"false", 1}, {"true", 2}, {"{}", 3}, {"[]", 4}, {"7", 6}, {"7.5", 6}};
    for (const auto& c : cases) {
        ReflectorContext context;
        const auto node =
            readText<FilterNodeConfig>(std::string(R"({"filter_effect_option": {"path": )") + c.value + "}}", context);
        EXPECT_EQ(context.errorType, c.code) << c.value;
        EXPECT_EQ(context.errorMember, "path") << c.value;
        EXPECT_EQ(node.filterEffectOption.path, "") << "a mismatch keeps the field";
    }
    ReflectorContext context;
    readText<FilterNodeConfig>(R"({"filter_effect_option": {"path": "warm.cube", "enable": "yes"}})", context);
    EXPECT_EQ(context.errorType, 5) << "a string where a boolean belongs";
}

// One text with a single mismatch and the report expected for it. The index is the position in the
// list where the mismatch happened, or -1 when it was not inside a list element. The type is the
// rapidjson code of the value found, not of the one wanted.
struct MismatchCase {
    const char* name;
    const char* text;  // a beauty node unless it begins with the root's key
    const char* member;
    int index;
    int type;
};

class ReflectorMismatchTest : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(ReflectorMismatchTest, ReportsTheOffendingMember) {
    const MismatchCase& c = GetParam();
    ReflectorContext context;
    const std::string text = c.text;
    // The two root keys used by the cases select the struct to read into. A new case for another
    // root key must be added to this condition, or its text is read as a beauty node.
    if (text.find("engine_option") != std::string::npos || text.find("user_interface_option") != std::string::npos) {
        readText<MaterialRootConfig>(text, context);
    } else {
        readText<BeautyNodeConfig>(text, context);
    }
    EXPECT_TRUE(context.failed());
    EXPECT_EQ(context.errorMember, c.member);
    EXPECT_EQ(context.errorIndex, c.index);
    EXPECT_EQ(context.errorType, c.type);
    EXPECT_FALSE(context.member.has_value()) << "the member in force is restored after each read";
    EXPECT_EQ(context.index, -1);
}

// In FractionalArea the first element is fine and the second holds 2.5, so the report names area
// at index 1. An area must be written as an integer: 5.0 is refused, and so is
// 18446744073709551615, which is 2^64 - 1 and does not fit a signed 64-bit integer. An element
// that is not an object is reported under the name of the list itself. The row names become test
// names, so they must be unique and hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReflectorMismatchTest,
    ::testing::Values(
        MismatchCase{"ArrayRoot", "[]", "", -1, 4}, MismatchCase{"NumberRoot", "42", "", -1, 6},
        MismatchCase{"NumberForBoolean", R"({"beauty_effect_option": {"enable": 1}})", "enable", -1, 6},
        MismatchCase{"FractionalArea", R"({"face_shape_area_option": [{"area": 1}, {"area": 2.5}]})", "area", 1, 6},
        MismatchCase{"WholeFractionArea", R"({"face_shape_area_option": [{"area": 5.0}]})", "area", 0, 6},
        MismatchCase{"AreaBeyond64Bits", R"({"face_shape_area_option": [{"area": 18446744073709551615}]})", "area", 0,
                     6},
        MismatchCase{"FractionalPerformanceMode", R"({"engine_option": {"performance_mode": 1.0}})", "performance_mode",
                     -1, 6},
        MismatchCase{"AreaListAsObject", R"({"face_shape_area_option": {}})", "face_shape_area_option", -1, 3},
        MismatchCase{"AreaElementNotObject", R"({"face_shape_area_option": [{"area": 1}, 3]})",
                     "face_shape_area_option", 1, 6},
        MismatchCase{"NestedAsArray", R"({"face_buffing_option": []})", "face_buffing_option", -1, 4},
        MismatchCase{"InterfaceValueNotText", R"({"user_interface_option": {"a": "x", "b": 1}})",
                     "user_interface_option", -1, 6}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RapidjsonReflector, NumbersConvertByKind) {
    ReflectorContext context;
    const auto beauty = readText<BeautyNodeConfig>(
        R"({"beauty_effect_option": {"contrast": 2.9, "smoothness": 0.1},
            "face_shape_beauty_option": {"style": -2.9, "intensity": 5.0},
            "face_shape_area_option": [{"area": 4294967297, "strength": 3}, {"area": -3, "strength": 1e12}]})",
        context);
    EXPECT_FALSE(context.failed());
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2, where rounding would give 3
    // and -3.
    EXPECT_EQ(beauty.beautyEffectOption.contrast, 2);
    EXPECT_EQ(beauty.faceShapeBeautyOption.style, -2);
    EXPECT_EQ(beauty.faceShapeBeautyOption.intensity, 5) << "an int field takes a whole fraction";
    EXPECT_EQ(beauty.beautyEffectOption.smoothness, 0.1f);
    ASSERT_EQ(beauty.faceShapeAreaOption.size(), 2u);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
    EXPECT_EQ(beauty.faceShapeAreaOption[0].area, 1) << "an enum keeps the low 32 bits";
    EXPECT_EQ(beauty.faceShapeAreaOption[0].strength, 3);
    EXPECT_EQ(beauty.faceShapeAreaOption[1].area, -3);
    EXPECT_EQ(beauty.faceShapeAreaOption[1].strength, INT32_MAX) << "out of range saturates";
}

TEST(RapidjsonReflector, FailedElementsStayInTheList) {
    ReflectorContext context;
    const auto beauty = readText<BeautyNodeConfig>(
        R"({"face_shape_area_option": [{"area": 2.5, "strength": 7}, {"area": 2.5}, "x"]})", context);
    // One mismatch comes from each element: area in the first two, and the text "x" in place of an
    // object in the third. The strength of 7 is still read after the failed area beside it.
    EXPECT_EQ(context.mismatches, 3);
    ASSERT_EQ(beauty.faceShapeAreaOption.size(), 3u);
    EXPECT_EQ(beauty.faceShapeAreaOption[0].strength, 7);
    EXPECT_EQ(beauty.faceShapeAreaOption[1].strength, 0);
    EXPECT_EQ(beauty.faceShapeAreaOption[2], FaceShapeAreaOption{});
}

TEST(RapidjsonReflector, ListsAndMapsReplaceOrMerge) {
    ReflectorContext context;
    BeautyNodeConfig beauty;
    beauty.faceShapeAreaOption = {{101, 30}};
    // The 30 is the length of the literal in bytes and has to change with it.
    const rapidjson::Document empty = parseJsonDocFromString(R"({"face_shape_area_option": []})", 30);
    readJsonObject(empty, beauty, &context);
    EXPECT_TRUE(beauty.faceShapeAreaOption.empty()) << "[] empties the list";

    MaterialRootConfig root;
    root.userInterfaceOption = {{"kept", "a"}, {"replaced", "b"}};
    const std::string text = R"({"user_interface_option": {"replaced": "c", "added": "d", "bad": 1}})";
    const rapidjson::Document doc = parseJsonDocFromString(text.data(), text.size());
    readJsonObject(doc, root, &context);
    // Maps merge, unlike lists: "kept" survives though the text does not mention it. The number
    // under "bad" still creates its key, with an empty value.
    const std::unordered_map<std::string, std::string> expected = {
        {"kept", "a"}, {"replaced", "c"}, {"added", "d"}, {"bad", ""}};
    EXPECT_EQ(root.userInterfaceOption, expected);
}

TEST(RapidjsonReflector, DeepNestingGivesTheEmptyDocument) {
    const std::string deep = R"({"a": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    bool empty = false;
    // A parser that recursed for each bracket would need 100000 nested calls. The document is also
    // destroyed inside the lambda, so its cleanup runs on the same stack; only the bool leaves it.
    test::runOnSmallStack([&] {
        const rapidjson::Document doc = parseJsonDocFromString(deep.data(), deep.size());
        empty = doc.IsObject() && doc.MemberCount() == 0;
    });
    EXPECT_TRUE(empty);
    // Modest nesting must still parse, so the empty document above is due to depth and not to
    // nested lists as such.
    const std::string shallow = R"({"a": [[[1]]]})";
    EXPECT_EQ(parseJsonDocFromString(shallow.data(), shallow.size()).MemberCount(), 1u);
}

TEST(RapidjsonReflector, TextsStopAtAnEscapedZero) {
    ReflectorContext context;
    const auto filter = readText<FilterNodeConfig>(R"({"filter_effect_option": {"path": "ab\u0000cd"}})", context);
    EXPECT_EQ(filter.filterEffectOption.path, "ab");
}

TEST(RapidjsonReflector, UnreadableTextsGiveDefaultsWithoutFailing) {
    // These are in turn an empty text, a cut-off object, trailing characters, a trailing comma and
    // a comment, among others. The context stays unfailed, so it cannot tell a caller that the
    // parse went wrong.
    for (const char* text : {"", "{", "{} x", R"({"a": 1,})", "{/*c*/}", "\0{}"}) {
        ReflectorContext context;
        const auto beauty = readText<BeautyNodeConfig>(text, context);
        EXPECT_FALSE(context.failed()) << text;
        EXPECT_EQ(beauty, BeautyNodeConfig{}) << text;
    }
    ReflectorContext context;
    const auto beauty = readText<BeautyNodeConfig>("{}", context);
    EXPECT_FALSE(context.failed());
    EXPECT_EQ(beauty.beautyEffectOption.contrast, 1);
    EXPECT_FALSE(beauty.beautyEffectOption.enable);
    EXPECT_TRUE(beauty.faceShapeAreaOption.empty());
}

TEST(RapidjsonReflector, ZeroBytesAfterTheValueEndTheInput) {
    // The nine zero bytes count in the size that is passed on. They are accepted after the value,
    // unlike the trailing x in the test above.
    const std::string text = std::string(R"({"filter_effect_option": {"enable": true}})") + std::string(9, '\0');
    ReflectorContext context;
    EXPECT_TRUE(readText<FilterNodeConfig>(text, context).filterEffectOption.enable);
    EXPECT_FALSE(context.failed());
}

TEST(RapidjsonReflector, ByteOrderMarkBytesAreSkippedOneByOne) {
    const std::string body = R"({"filter_effect_option": {"strength": 0.5}})";
    const struct {
        const char* name;
        std::string prefix;
    } cases[] = {{"Whole", "\xEF\xBB\xBF"},
                 {"WithoutFirst", "\xBB\xBF"},
                 {"LastOnly", "\xBF"},
                 {"FirstTwo", "\xEF\xBB"},
                 {"None", ""}};
    // Each of the three bytes may be missing, but those present must keep the order EF, BB, BF.
    // After BF no earlier byte is skipped, so in the last check EF is left in front of the brace
    // and the read gives defaults.
    for (const auto& c : cases) {
        ReflectorContext context;
        const auto filter = readText<FilterNodeConfig>(c.prefix + body, context);
        EXPECT_EQ(filter.filterEffectOption.strength, 0.5f) << c.name;
        EXPECT_FALSE(context.failed()) << c.name;
    }
    ReflectorContext context;
    EXPECT_EQ(readText<FilterNodeConfig>("\xBF\xEF" + body, context), FilterNodeConfig{}) << "out of order: not JSON";
}

TEST(RapidjsonReflector, GoldenTextOfADefaultBeautyNode) {
    // The whole text is compared, which fixes the key order, the indent of four spaces, the ".0"
    // on whole floats and the empty list on one line. Adding or moving a reflected member changes
    // this text.
    const std::string expected = R"({
    "beauty_effect_option": {
        "enable": false,
        "smoothness": 0.0,
        "lightness": 0.0,
        "redness": 0.0,
        "contrast": 1,
        "sharpness": 0.0,
        "contrast_strength": 0.0
    },
    "face_shape_beauty_option": {
        "enable": false,
        "style": 0,
        "intensity": 0
    },
    "face_shape_area_option": [],
    "face_buffing_option": {
        "eye_pouch": 0.0,
        "brighten_eye": 0.0,
        "nasolabial_fold": 0.0,
        "whiten_teeth": 0.0
    }
})";
    EXPECT_EQ(toJsonText(BeautyNodeConfig{}), expected);
}

TEST(RapidjsonReflector, FloatsAreWrittenWidenedInShortestForm) {
    const std::string makeup = toJsonText(MakeupNodeConfig{});
    // The float is widened to double first, and the digits are the shortest that identify that
    // double. So 0.8f is written as 0.800000011920929 and not as 0.8.
    EXPECT_NE(makeup.find(R"("styleIntensity": 0.800000011920929)"), std::string::npos) << makeup;
    EXPECT_NE(makeup.find(R"("enable_mu": false,)"), std::string::npos);
    const std::string root = toJsonText(MaterialRootConfig{});
    EXPECT_NE(root.find(R"("eye_close_threshold": 0.15000000596046448,)"), std::string::npos) << root;
    EXPECT_NE(root.find(R"("face_custom_factor": 1.0,)"), std::string::npos);
    EXPECT_NE(root.find(R"("preferred_fps": 24,)"), std::string::npos);
    EXPECT_EQ(root.back(), '}') << "no newline after the closing brace";
}

TEST(RapidjsonReflector, DoubleTextLayout) {
    // The rows sit on both sides of the switch to exponent form: 1e20 is written out in full and
    // 1e21 is not, 1.5e-6 is written out and 1e-7 is not. Negative zero keeps its sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {{1.0, "1.0"},
                 {0.0, "0.0"},
                 {-0.0, "-0.0"},
                 {-2.5, "-2.5"},
                 {static_cast<double>(0.8f), "0.800000011920929"},
                 {static_cast<double>(0.15f), "0.15000000596046448"},
                 {123456.0, "123456.0"},
                 {1e20, "100000000000000000000.0"},
                 {1e21, "1e21"},
                 {1e22, "1e22"},
                 {1.5e30, "1.5e30"},
                 {0.001, "0.001"},
                 {1.5e-6, "0.0000015"},
                 {1e-7, "1e-7"},
                 {static_cast<double>(1e-7f), "1.0000000116860974e-7"}};
    for (const auto& c : cases) EXPECT_EQ(formatJsonDouble(c.value), c.text) << c.text;
}

TEST(RapidjsonReflector, DoubleTextsReadBackExactly) {
    // The fixed seed gives the same bit patterns on each run. Random bits spread over the whole
    // exponent range, which random values from an interval would not.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        double d;
        const uint64_t bits = rng();
        std::memcpy(&d, &bits, sizeof(d));
        // Infinities and NaN have no JSON number form.
        if (!std::isfinite(d)) continue;
        const std::string text = formatJsonDouble(d);
        rapidjson::Document doc;
        // RapidJSON's default number parsing may be off in the last bits, so the exact comparison
        // below needs the full precision flag.
        doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str());
        ASSERT_FALSE(doc.HasParseError()) << text;
        ASSERT_EQ(doc.GetDouble(), d) << text;
    }
}

TEST(RapidjsonReflector, NonFiniteNumbersGiveNoText) {
    FilterNodeConfig filter;
    filter.filterEffectOption.strength = std::numeric_limits<float>::infinity();
    // One infinite member empties the whole text; no partial object is returned.
    EXPECT_EQ(toJsonText(filter), "");
}

TEST(RapidjsonReflector, WrittenTextsReadBackTheSameValues) {
    MaterialRootConfig root;
    // These lists fill members by position, so reordering a struct's members changes what they
    // set. The quotes and the backslash in the next line need escaping, and 1e-7f needs the
    // exponent form.
    root.engineOption = {"id-1", "2.0.0", "16:9", 30, true, -7};
    root.userInterfaceOption = {{"beauty", "nodes/beauty"}, {"ui \"quoted\"", "d\\e"}};
    root.beautyConfig = "beauty";
    root.faceShapeCustomOption.noseCustomFactor = 0.3f;
    root.makeupCustomOption.lipOpenThreshold = 1e-7f;
    root.beautyCustomOption = {0.25f, true};
    BeautyNodeConfig beauty;
    beauty.beautyEffectOption = {true, 0.1f, 0.2f, 0.3f, 4, 0.5f, 0.6f};
    beauty.faceShapeAreaOption = {{101, 30}, {-1, 0}, {501, 100}};
    beauty.faceBuffingOption.whitenTeeth = 0.9f;
    MakeupNodeConfig makeup;
    makeup.makeupOptions.resPath = "/style1";
    makeup.makeupOptions.wocanStrength = 0.7f;
    makeup.filterEffectOption = {true, "warm.cube", 0.4f};
    FilterNodeConfig filter;
    filter.filterEffectOption = {true, "built_in_whiten_filter", 1.0f};

    const auto roundTrip = [](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        const std::string text = toJsonText(s);
        ReflectorContext context;
        const S back = fromJsonText<S>(text.data(), text.size(), &context);
        EXPECT_FALSE(context.failed()) << text;
        return back;
    };
    EXPECT_EQ(roundTrip(root), root);
    EXPECT_EQ(roundTrip(beauty), beauty);
    EXPECT_EQ(roundTrip(makeup), makeup);
    EXPECT_EQ(roundTrip(filter), filter);
}

TEST(RapidjsonReflector, NullContextReadsWithoutReporting) {
    // The enable value is a mismatch, and with no context it is passed over silently: the field
    // keeps false and the strength after it is still read.
    const std::string text = R"({"filter_effect_option": {"enable": 1, "strength": 2}})";
    const auto filter = fromJsonText<FilterNodeConfig>(text.data(), text.size(), nullptr);
    EXPECT_EQ(filter.filterEffectOption.strength, 2.0f);
    EXPECT_FALSE(filter.filterEffectOption.enable);
}

}  // namespace
}  // namespace qel::video
