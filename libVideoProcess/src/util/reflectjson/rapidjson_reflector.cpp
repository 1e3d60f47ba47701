/*
 * Parses JSON bytes into a rapidjson document, records type mismatches and gives the JSON writer
 * its number format. Failed parsing still yields an object, so a structure read from it keeps its
 * defaults. On output, Accept hands each double to the writer's handler, which emits the formatted
 * text as a raw number, and a false result from it ends the writing.
 */
#include "util/reflectjson/rapidjson_reflector.h"

#include <charconv>
#include <cmath>

#include <rapidjson/memorystream.h>

#include "engine/json_text.h"
#include "foundation/engine_logger.h"

namespace qel::video {

rapidjson::Document parseJsonDocFromString(const char* text, size_t length) {
    rapidjson::Document doc(rapidjson::kObjectType);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t start = 0;
    for (const unsigned char mark : {0xEFu, 0xBBu, 0xBFu}) {
        if (start < length && bytes[start] == mark) ++start;
    }
    // A parse error leaves the document as it was made; so does nesting no
    // material needs, which code walking the tree could not afford.
    if (!jsonNestingWithin(std::string_view(text + start, length - start), kMaxJsonNesting)) {
        VE_LOGE("[Rapidjson Reflector], parseJsonDocFromString error: nested deeper than %d", kMaxJsonNesting);
        return doc;
    }
    rapidjson::Document parsed;
    rapidjson::MemoryStream stream(text + start, length - start);
    parsed.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    if (parsed.HasParseError()) {
        VE_LOGE("[Rapidjson Reflector], parseJsonDocFromString error: %d", static_cast<int>(parsed.GetParseError()));
        return doc;
    }
    return parsed;
}

std::string formatJsonDouble(double d) {
    // Negative zero is not less than 0, so the sign test further down would lose its minus.
    if (d == 0.0) return std::signbit(d) ? "-0.0" : "0.0";
    char buffer[40];
    // Without a precision, to_chars gives the fewest digits that read back as the same double, at
    // most 17, so the longest text is 23 characters, as in "d.(16 digits)e-308".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), std::fabs(d), std::chars_format::scientific);
    if (ec != std::errc()) return {};
    // "d.ddde[+-]xx": the significant digits and the power of ten of the first.
    const std::string_view text(buffer, static_cast<size_t>(end - buffer));
    const size_t e = text.find('e');
    std::string digits(text.substr(0, e));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    int exponent = 0;
    const char* expBegin = text.data() + e + 1;
    // from_chars accepts a minus sign but not a plus.
    if (*expBegin == '+') ++expBegin;
    std::from_chars(expBegin, text.data() + text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    const int kk = exponent + 1;  // 10^(kk-1) <= |d| < 10^kk
    std::string out = d < 0 ? "-" : "";
    // Whole numbers are padded with zeros: 1e20 has digits "1" and kk 21, so 20 zeros follow; 1e21
    // has kk 22 and takes the exponent form.
    if (kk >= length && kk <= 21) {
        out.append(digits).append(static_cast<size_t>(kk - length), '0').append(".0");
    } else if (kk > 0 && kk <= 21) {
        // Here kk is below length, so the point falls among the digits: 12.5 has "125" and kk 2.
        out.append(digits, 0, static_cast<size_t>(kk)).append(".").append(digits, static_cast<size_t>(kk));
    } else if (kk > -6 && kk <= 0) {
        // 0.00015 has digits "15" and kk -3, giving "0." then "000" then "15".
        out.append("0.").append(static_cast<size_t>(-kk), '0').append(digits);
    } else {
        // 1.5e-7 has digits "15" and kk -6, just outside the range above, and becomes "1.5e-7".
        out.append(digits, 0, 1);
        if (length > 1) out.append(".").append(digits, 1);
        out.append("e").append(std::to_string(kk - 1));
    }
    return out;
}

bool JsonTextWriter::Double(double d) {
    if (!std::isfinite(d)) return false;
    const std::string text = formatJsonDouble(d);
    // RawValue still writes the separator and indentation due before a value, so the layout stays
    // intact.
    return RawValue(text.data(), text.size(), rapidjson::kNumberType);
}

// Copies the member and index in force, because MemberScope restores the member when the read of
// that key ends. A later mismatch overwrites the copies while the count goes on growing.
void reportReflectorMismatch(ReflectorContext& context, int jsonType) {
    context.errorMember = context.member.value_or(std::string());
    context.errorIndex = context.index;
    context.errorType = jsonType;
    ++context.mismatches;
    VE_LOGE("[Rapidjson Reflector], errorMismatch type: %d, member: %s, index: %d", jsonType,
            context.errorMember.c_str(), context.index);
}

}  // namespace qel::video
