#pragma once

#include <string_view>

#include <rapidjson/document.h>

namespace qel::video {

// Deeper than any text the engine reads (option groups, commands, materials),
// shallow enough that code walking a parsed tree never strains a thread stack.
inline constexpr int kMaxJsonNesting = 64;

// Whether text nests arrays and objects at most maxNesting deep. Brackets
// inside strings do not count; the text need not be valid JSON.
bool jsonNestingWithin(std::string_view text, int maxNesting);

// Parses a caller's NUL-terminated JSON text into doc: kVeOk, or kVeBadJson for
// a text that is not JSON or nests deeper than kMaxJsonNesting. The parser
// keeps its own stack, so no text can exhaust the caller's.
int parseJsonText(rapidjson::Document& doc, const char* text);

}  // namespace qel::video
