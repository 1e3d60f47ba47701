/*
 * Parses JSON text from callers after a cheap scan has bounded its nesting, so a text that is too
 * deep is refused before any tree is built.
 */
#include "engine/json_text.h"

#include "vistrel/ve_status.h"

namespace qel::video {

bool jsonNestingWithin(std::string_view text, int maxNesting) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxNesting 1, [[1]] fails at its second bracket.
            if (++depth > maxNesting) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

int parseJsonText(rapidjson::Document& doc, const char* text) {
    // The null test must come first, as a string_view cannot be built from null.
    if (text == nullptr || !jsonNestingWithin(text, kMaxJsonNesting)) return kVeBadJson;
    doc.Parse<rapidjson::kParseIterativeFlag>(text);
    return doc.HasParseError() ? kVeBadJson : kVeOk;
}

}  // namespace qel::video
