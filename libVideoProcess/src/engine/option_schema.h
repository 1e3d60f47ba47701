#pragma once

// An effect's options are one plain structure with a reflect() that names each
// member once (see util/reflectjson/rapidjson_reflector.h), a range given as
// v("key", s.field, ValueRange{lo, hi}). That one declaration reads and writes
// a group of the settings store, and describes every key for the input checks
// and the generated option reference.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <rapidjson/document.h>

#include "engine/engine_base.h"
#include "util/reflectjson/rapidjson_reflector.h"

namespace qel::video {

enum class OptionType { kBool, kInt, kFloat, kText };

// What a key of a group takes.
struct OptionKeyInfo {
    std::string name;
    OptionType type = OptionType::kInt;
    std::optional<ValueRange> range;
    std::string defaultText;  // the default as JSON text
};

// "bool", "int", "float", "text".
const char* optionTypeName(OptionType type);

// Why a JSON value does not fit its key ("a text where a float is taken",
// "1.5 is outside 0..1"); empty when it fits. Ints are taken where floats are.
std::string optionValueProblem(const OptionKeyInfo& key, const rapidjson::Value& value);

// The stored key of a structure member, or null when the member is not stored
// (keys renamed or gated by a material's version).
using OptionKeyOf = std::function<const char*(const char* key)>;

namespace option_detail {

template <typename T>
constexpr OptionType typeOf() {
    if constexpr (std::is_same_v<T, bool>)
        return OptionType::kBool;
    else if constexpr (std::is_same_v<T, float>)
        return OptionType::kFloat;
    else if constexpr (std::is_same_v<T, int32_t>)
        return OptionType::kInt;
    else {
        static_assert(std::is_same_v<T, std::string>, "options are bool, float, int32_t or std::string");
        return OptionType::kText;
    }
}

std::string defaultText(bool value);
std::string defaultText(float value);
std::string defaultText(int32_t value);
std::string defaultText(const std::string& value);

struct Describer {
    std::vector<OptionKeyInfo>& keys;

    template <typename T>
    void operator()(const char* key, T& field) {
        keys.push_back({key, typeOf<T>(), std::nullopt, defaultText(field)});
    }
    template <typename T>
    void operator()(const char* key, T& field, ValueRange range) {
        keys.push_back({key, typeOf<T>(), range, defaultText(field)});
    }
    void operator()(const char* key, int32_t& field, EnumKind) { (*this)(key, field); }
};

struct GroupWriter {
    IEngineBase& store;
    const char* group;
    const OptionKeyOf& keyOf;

    void operator()(const char* key, const bool& field) { put(key, VEValue(field)); }
    void operator()(const char* key, const float& field) { put(key, VEValue(field)); }
    void operator()(const char* key, const int32_t& field) { put(key, VEValue(static_cast<int>(field))); }
    void operator()(const char* key, const std::string& field) { put(key, VEValue(field)); }
    void operator()(const char* key, const int32_t& field, EnumKind) { (*this)(key, field); }
    template <typename T>
    void operator()(const char* key, const T& field, ValueRange) {
        (*this)(key, field);
    }

    void put(const char* key, const VEValue& value) {
        if (const char* stored = keyOf ? keyOf(key) : key) store.SetParameter(group, stored, value);
    }
};

// With the store's conversions: another stored kind converts; an absent key
// keeps the member's value, or reads as zero when keepAbsent is false.
struct GroupReader {
    const IEngineBase& store;
    const char* group;
    const OptionKeyOf& keyOf;
    bool keepAbsent;

    void operator()(const char* key, bool& field) {
        get(key, [&](const VEValue& v) { field = v.toBool(); });
    }
    void operator()(const char* key, float& field) {
        get(key, [&](const VEValue& v) { field = v.toFloat(); });
    }
    void operator()(const char* key, int32_t& field) {
        get(key, [&](const VEValue& v) { field = v.toInt(); });
    }
    void operator()(const char* key, std::string& field) {
        get(key, [&](const VEValue& v) { field = v.toString(); });
    }
    void operator()(const char* key, int32_t& field, EnumKind) { (*this)(key, field); }
    template <typename T>
    void operator()(const char* key, T& field, ValueRange) {
        (*this)(key, field);
    }

    template <typename Assign>
    void get(const char* key, Assign assign) {
        const char* stored = keyOf ? keyOf(key) : key;
        if (stored == nullptr) return;
        const VEValue value = store.GetParameter(group, stored);
        if (value.isValid() || !keepAbsent) assign(value);
    }
};

}  // namespace option_detail

// Every key of S with its type, range and default (S's default values).
template <typename S>
std::vector<OptionKeyInfo> describeOptions() {
    std::vector<OptionKeyInfo> keys;
    S defaults{};
    option_detail::Describer describer{keys};
    reflect(describer, defaults);
    return keys;
}

// Writes every member of s to the group.
template <typename S>
void storeGroup(IEngineBase& store, const char* group, const S& s, const OptionKeyOf& keyOf = {}) {
    option_detail::GroupWriter writer{store, group, keyOf};
    reflect(writer, const_cast<S&>(s));  // a writer only reads
}

// Reads the group into s; members whose key the store lacks keep their values.
template <typename S>
void readGroup(const IEngineBase& store, const char* group, S& s, const OptionKeyOf& keyOf = {}) {
    option_detail::GroupReader reader{store, group, keyOf, true};
    reflect(reader, s);
}

// As readGroup, but a member whose key the store lacks reads as zero.
template <typename S>
void readGroupOrZero(const IEngineBase& store, const char* group, S& s, const OptionKeyOf& keyOf = {}) {
    option_detail::GroupReader reader{store, group, keyOf, false};
    reflect(reader, s);
}

}  // namespace qel::video
