#include "util/reflectjson/rapidjson_reflector.h"

#include <rapidjson/memorystream.h>

#include "engine/engine_logger.h"

namespace qel::video {

rapidjson::Document parseJsonDocFromString(const char* text, size_t length) {
    rapidjson::Document doc(rapidjson::kObjectType);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t start = 0;
    for (const unsigned char mark : {0xEFu, 0xBBu, 0xBFu}) {
        if (start < length && bytes[start] == mark) ++start;
    }
    // A parse error leaves the document as it was made.
    rapidjson::Document parsed;
    rapidjson::MemoryStream stream(text + start, length - start);
    parsed.ParseStream(stream);
    if (parsed.HasParseError()) {
        VE_LOGE("[Rapidjson Reflector], parseJsonDocFromString error: %d", static_cast<int>(parsed.GetParseError()));
        return doc;
    }
    return parsed;
}

void reportReflectorMismatch(ReflectorContext& context, int jsonType) {
    context.errorMember = context.member.value_or(std::string());
    context.errorIndex = context.index;
    ++context.mismatches;
    VE_LOGE("[Rapidjson Reflector], errorMismatch type: %d, member: %s, index: %d", jsonType,
            context.errorMember.c_str(), context.index);
}

}  // namespace qel::video
