/*
 * Checks that parseJsonText accepts text up to kMaxJsonNesting open brackets deep and answers
 * kVeBadJson for deeper, malformed, empty or null input. The nested helper builds the bracket
 * runs, and a table feeds each text to a fresh document.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/json_text.h"
#include "vistrel/ve_status.h"

namespace qel::video {
namespace {

std::string nested(int depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonTextTest, NestingLimitCountsOnlyBracketsOutsideStrings) {
    const std::string manyInString = R"({"a": ")" + std::string(500, '[') + R"("})";
    // The escaped quote must not end the string, or its four brackets would count. The object is
    // one level and nested adds kMaxJsonNesting - 1, so the text sits exactly at the limit.
    const std::string escapedQuote = R"({"a": "\"[[[[\\", "b": )" + nested(kMaxJsonNesting - 1) + "}";
    const struct {
        const char* name;
        std::string text;
        int result;
    } cases[] = {
        {"at_the_limit", nested(kMaxJsonNesting), kVeOk},
        {"one_past_the_limit", nested(kMaxJsonNesting + 1), kVeBadJson},
        {"objects_count_too", std::string(kMaxJsonNesting, '{') + "}", kVeBadJson},
        {"brackets_in_a_string", manyInString, kVeOk},
        {"escaped_quote_keeps_the_string_open", escapedQuote, kVeOk},
        {"unclosed_string_after_brackets", nested(3, "\"[[["), kVeBadJson},
        {"siblings_do_not_add_up", nested(1, nested(kMaxJsonNesting - 1) + "," + nested(kMaxJsonNesting - 1)), kVeOk},
        {"not_json", "{oops", kVeBadJson},
        {"empty", "", kVeBadJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document doc;
        EXPECT_EQ(parseJsonText(doc, c.text.c_str()), c.result);
    }
    rapidjson::Document doc;
    EXPECT_EQ(parseJsonText(doc, nullptr), kVeBadJson);
}

}  // namespace
}  // namespace qel::video
