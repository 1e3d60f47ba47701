/*
 * Pins down how JsonDocument reads, changes and prints JSON text. Getters return the caller's
 * default when the text did not parse, the key is absent or the value has another type, so callers
 * need no error path. Setters work on an existing root, which comes from parsed text or from
 * makeObject, and print shows the result in member order.
 */
#include "json_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "small_stack.h"

namespace qel::ext {
namespace {

TEST(JsonDocument, UnparsableOrEmptyTextGivesDefaultsAndPrintsEmpty) {
    for (const char* text : {"", "{not json", "[1, 2"}) {
        SCOPED_TRACE(text);
        const JsonDocument doc{std::string(text)};
        EXPECT_TRUE(doc.empty());
        EXPECT_TRUE(doc.getBool("a", true));
        EXPECT_EQ(doc.getInt("a", 7), 7);
        EXPECT_EQ(doc.getDouble("a", 2.5), 2.5);
        EXPECT_STREQ(doc.getString("a", "d"), "d");
        EXPECT_FALSE(doc.hasKey("a"));
        EXPECT_EQ(doc.print(false), "");
    }
}

// The Debian cJSON library refuses texts nested deeper than its
// CJSON_NESTING_LIMIT (1000) before they can exhaust a thread's stack.
TEST(JsonDocument, DeepNestingIsRefusedByTheParsersLimit) {
    // nested(2) gives "[[]]": valid JSON at any depth, so a refusal can come from the depth alone.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    bool deepEmpty = false, limitParsed = false;
    // Parsing runs on a small stack, so recursion that went too deep would show here and not just
    // on a production thread. Depth 1000 has to fit, and 1001 is the first depth refused.
    qel::video::test::runOnSmallStack([&] {
        deepEmpty = JsonDocument(nested(100000)).empty();
        limitParsed = !JsonDocument(nested(1000)).empty();
    });
    EXPECT_TRUE(deepEmpty);
    EXPECT_TRUE(limitParsed);
    EXPECT_TRUE(JsonDocument(nested(1001)).empty());
}

TEST(JsonDocument, GettersAnswerOnlyTheirOwnType) {
    const JsonDocument doc{std::string(R"({"Enable":1.9,"flag":true,"name":"x","n":"5"})")};
    // The checks are evaluated while the table is built; the loop below just reports them by name.
    struct Case {
        const char* name;
        bool ok;
    } cases[] = {
        {"key case ignored, integer truncated", doc.getInt("enable", 0) == 1},
        {"double kept", doc.getDouble("ENABLE", 0) == 1.9},
        {"number is no bool", doc.getBool("enable", false) == false},
        {"bool is no number", doc.getInt("flag", -4) == -4},
        {"true", doc.getBool("flag", false)},
        {"string", std::string(doc.getString("name", "")) == "x"},
        {"numeric string is no number", doc.getInt("n", -1) == -1},
        {"null key", doc.getInt(nullptr, 3) == 3 && !doc.hasKey(nullptr)},
        {"empty key", doc.getInt("", 3) == 3 && !doc.hasKey("")},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.ok) << c.name;
}

TEST(JsonDocument, SettersReplaceInPlaceAndAppendNewMembers) {
    JsonDocument doc{std::string(R"({"a":1,"b":"s","c":false})")};
    doc.setBool("B", true);        // replaced in its place, under the new spelling
    doc.setInt("c", 4);            // other type: replaced
    doc.setInt("a", 2);            // number: set in place
    doc.setString("d", "t");       // appended
    doc.setString("zz", nullptr);  // missing stays missing
    doc.setBool("", true);         // an empty key appends
    EXPECT_EQ(doc.print(false), R"({"a":2,"B":true,"c":4,"d":"t","":true})");
    // On an existing key a null string takes the member away, while for "zz" above it added
    // nothing.
    doc.setString("d", nullptr);
    EXPECT_FALSE(doc.hasKey("d"));
}

TEST(JsonDocument, SetUIntChangesOnlyTheDoubleOfAnExistingNumber) {
    JsonDocument doc;
    doc.makeObject();
    doc.setInt("v", 3);
    // 4000000000 does not fit an int32. The double takes the new value and the integer keeps 3, so
    // the two getters disagree from here on.
    doc.setUInt("v", 4000000000u);
    EXPECT_EQ(doc.getDouble("v", 0), 4000000000.0);
    EXPECT_EQ(doc.getInt("v", 0), 3);
    // A new member gets both forms, so getInt sees the 9.
    doc.setUInt("w", 9);
    EXPECT_EQ(doc.getInt("w", 0), 9);
}

TEST(JsonDocument, PrintsUnformattedInInsertionOrderAndStringRootsBare) {
    JsonDocument doc;
    doc.setInt("ignored", 1);  // no root yet: nothing happens
    doc.makeObject();
    doc.setInt("style", 0);
    doc.setInt("intensity", 50);
    EXPECT_EQ(doc.print(false), R"({"style":0,"intensity":50})");
    // The formatted layout is not fixed beyond having a line break.
    EXPECT_NE(doc.print(true).find('\n'), std::string::npos);
    EXPECT_EQ(JsonDocument(std::string(R"("plain text")")).print(false), "plain text");
}

}  // namespace
}  // namespace qel::ext
