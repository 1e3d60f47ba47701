#include "engine/option_schema.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace qel::video {
namespace {

// The shortest text that reads back as the float.
std::string floatText(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string numberText(double value) {
    if (value == std::trunc(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
    return floatText(static_cast<float>(value));
}

const char* jsonKindName(const rapidjson::Value& value) {
    if (value.IsBool()) return "a bool";
    if (value.IsInt()) return "an int";
    if (value.IsNumber()) return "a float";
    if (value.IsString()) return "a text";
    if (value.IsArray()) return "a list";
    if (value.IsObject()) return "an object";
    return "null";
}

// As the store keeps and converts a value: a bool key takes 0 and 1 as well
// (an int above 0 reads as true); an int key takes integers only, since a
// number written with a fraction part is kept as a float, which reads as 0.
bool fitsType(OptionType type, const rapidjson::Value& value) {
    switch (type) {
        case OptionType::kBool:
            return value.IsBool() || (value.IsInt() && (value.GetInt() == 0 || value.GetInt() == 1));
        case OptionType::kInt:
            return value.IsInt();
        case OptionType::kFloat:
            return value.IsNumber();
        case OptionType::kText:
            return value.IsString();
    }
    return false;
}

}  // namespace

const char* optionTypeName(OptionType type) {
    switch (type) {
        case OptionType::kBool:
            return "bool";
        case OptionType::kInt:
            return "int";
        case OptionType::kFloat:
            return "float";
        case OptionType::kText:
            return "text";
    }
    return "?";
}

std::string optionValueProblem(const OptionKeyInfo& key, const rapidjson::Value& value) {
    if (!fitsType(key.type, value)) {
        return std::string(jsonKindName(value)) + " where " + (key.type == OptionType::kInt ? "an " : "a ") +
               optionTypeName(key.type) + " is taken";
    }
    if (key.range && value.IsNumber()) {
        const double v = value.GetDouble();
        if (!(v >= key.range->min && v <= key.range->max)) {
            return numberText(v) + " is outside " + numberText(key.range->min) + ".." + numberText(key.range->max);
        }
    }
    return {};
}

namespace option_detail {

std::string defaultText(bool value) { return value ? "true" : "false"; }
std::string defaultText(float value) { return floatText(value); }
std::string defaultText(int32_t value) { return std::to_string(value); }
std::string defaultText(const std::string& value) {
    std::string text = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') text += '\\';
        text += c;
    }
    return text + "\"";
}

}  // namespace option_detail
}  // namespace qel::video
