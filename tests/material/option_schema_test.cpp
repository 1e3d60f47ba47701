/*
 * Checks that one reflect() function for an options struct serves several uses of its keys:
 * describing them, storing and reading a group, finding a member and judging a JSON value. Values
 * go from a filled struct through an engine store, under the group "sample", into a fresh struct.
 * A member that differs from its default afterwards must therefore have come from the store.
 */
#include "engine/option_schema.h"

#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace qel::video {
namespace {

// The defaults of strength and style are not zero, so a member left alone can be told from one
// that was zeroed: style stays 2 after readGroup and becomes 0 after readGroupOrZero.
struct SampleOptions {
    bool enable = false;
    float strength = 0.5f;
    int32_t style = 2;
    std::string path;
};

// The order of these calls is the order of the described keys. The tests index them by position,
// from 0 for enable to 3 for path.
template <typename V>
void reflect(V& v, SampleOptions& s) {
    v("enable", s.enable);
    v("strength", s.strength, ValueRange{0, 1});
    v("style", s.style, ValueRange{0, 3});
    v("path", s.path);
}

TEST(OptionSchema, DescribesEveryKeyWithTypeRangeAndDefault) {
    const auto keys = describeOptions<SampleOptions>();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].name, "enable");
    EXPECT_EQ(keys[0].type, OptionType::kBool);
    EXPECT_FALSE(keys[0].range);
    EXPECT_EQ(keys[0].defaultText, "false");
    EXPECT_EQ(keys[1].type, OptionType::kFloat);
    ASSERT_TRUE(keys[1].range);
    EXPECT_EQ(keys[1].range->max, 1.0);
    EXPECT_EQ(keys[1].defaultText, "0.5");
    EXPECT_EQ(keys[2].defaultText, "2");
    EXPECT_EQ(keys[3].type, OptionType::kText);
    EXPECT_EQ(keys[3].defaultText, "\"\"");
}

TEST(OptionSchema, StoreRoundTripKeepsAbsentKeysOrZeroesThem) {
    IEngineBase store;
    SampleOptions written{true, 0.25f, 3, "warm.cube"};
    // The mapper returns null for style, which keeps that key out of the store. It compares
    // through string_view because == on two char pointers would compare addresses.
    storeGroup(store, "sample", written,
               [](const char* key) -> const char* { return std::string_view(key) == "style" ? nullptr : key; });
    SampleOptions read;
    readGroup(store, "sample", read);
    EXPECT_TRUE(read.enable);
    EXPECT_EQ(read.strength, 0.25f);
    EXPECT_EQ(read.style, 2) << "a key not stored keeps the member's value";
    EXPECT_EQ(read.path, "warm.cube");
    readGroupOrZero(store, "sample", read);
    EXPECT_EQ(read.style, 0);
}

TEST(OptionSchema, FindsAMemberByKeyAndType) {
    SampleOptions s{true, 0.25f, 3, "warm.cube"};
    ASSERT_NE(findOption<float>(s, "strength"), nullptr);
    EXPECT_EQ(*findOption<float>(s, "strength"), 0.25f);
    // Comparing addresses shows that the result is the member itself, not a copy.
    EXPECT_EQ(findOption<int32_t>(s, "style"), &s.style) << "a ranged member";
    EXPECT_EQ(findOption<int32_t>(s, "strength"), nullptr) << "another type";
    EXPECT_EQ(findOption<float>(s, "strengths"), nullptr);
}

struct HostOptions {
    float strength = 0.5f;
    int32_t level = 0;
};

template <typename V>
void reflect(V& v, HostOptions& s) {
    v("strength", s.strength);
    v("level", s.level, kStoreOnly);
}

// A store-only key is the host's: effects read it, files neither write nor read it.
TEST(OptionSchema, StoreOnlyKeysAreLeftToTheHost) {
    IEngineBase store;
    storeGroup(store, "sample", HostOptions{0.25f, 3});
    EXPECT_FALSE(store.GetParameter("sample", "level").isValid());
    store.SetParameter("sample", "level", VEValue(2));
    HostOptions read;
    readGroupOrZero(store, "sample", read);
    EXPECT_EQ(read.strength, 0.25f);
    // The store already holds 2 here, yet this read leaves 0; the readGroup call below picks the 2
    // up.
    EXPECT_EQ(read.level, 0);
    readGroup(store, "sample", read);
    EXPECT_EQ(read.level, 2);
    EXPECT_EQ(describeOptions<HostOptions>().size(), 2u);
    EXPECT_EQ(toJsonText(read).find("level"), std::string::npos);
    const std::string text = R"({"strength": 1.0, "level": 7})";
    EXPECT_EQ(fromJsonText<HostOptions>(text.data(), text.size(), nullptr).level, 0);
}

TEST(OptionSchema, ValueProblemsNameTypeAndRange) {
    const auto keys = describeOptions<SampleOptions>();
    // An empty problem means the value is accepted. The int 1 passes as a bool while 2 does not,
    // and it passes as a float too. An int key refuses 3.0, although that is whole and inside
    // 0..3.
    const struct {
        size_t key;
        const char* json;
        const char* problem;
    } cases[] = {
        {0, "true", ""},
        {0, "1", ""},
        {0, "2", "an int where a bool is taken"},
        {1, "0.75", ""},
        {1, "1", ""},
        {1, "1.5", "1.5 is outside 0..1"},
        {1, "-0.25", "-0.25 is outside 0..1"},
        {1, "\"x\"", "a text where a float is taken"},
        {2, "3.0", "a float where an int is taken"},
        {2, "2.5", "a float where an int is taken"},
        {2, "4", "4 is outside 0..3"},
        {3, "\"a.cube\"", ""},
        {3, "[]", "a list where a text is taken"},
    };
    for (const auto& c : cases) {
        rapidjson::Document value;
        value.Parse(c.json);
        ASSERT_FALSE(value.HasParseError()) << c.json;
        EXPECT_EQ(optionValueProblem(keys[c.key], value), c.problem) << keys[c.key].name << " = " << c.json;
    }
}

}  // namespace
}  // namespace qel::video
