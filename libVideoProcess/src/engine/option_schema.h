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
#include <string_view>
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
// "1.5 is outside 0..1"); empty when it fits. Ints are taken where floats are,
// 0 and 1 where bools are.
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
    const OptionKeyOf& keyOf;

    template <typename T>
    void operator()(const char* key, T& field) {
        add(key, typeOf<T>(), std::nullopt, defaultText(field));
    }
    template <typename T>
    void operator()(const char* key, T& field, ValueRange range) {
        add(key, typeOf<T>(), range, defaultText(field));
    }
    void operator()(const char* key, int32_t& field, EnumKind) { (*this)(key, field); }
    template <typename T>
    void operator()(const char* key, T& field, StoreOnlyKind) {
        (*this)(key, field);
    }

    void add(const char* key, OptionType type, std::optional<ValueRange> range, std::string defaultValue) {
        if (const char* stored = keyOf ? keyOf(key) : key)
            keys.push_back({stored, type, range, std::move(defaultValue)});
    }
};

// Writes the keys files hold: a store-only key is the host's to set.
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
    template <typename T>
    void operator()(const char*, const T&, StoreOnlyKind) {}

    void put(const char* key, const VEValue& value) {
        if (const char* stored = keyOf ? keyOf(key) : key) store.SetParameter(group, stored, value);
    }
};

// With the store's conversions: another stored kind converts; an absent key
// keeps the member's value, or, when keepAbsent is false, reads as zero and
// store-only keys are skipped (the files' side of the store).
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
    template <typename T>
    void operator()(const char* key, T& field, StoreOnlyKind) {
        if (keepAbsent) (*this)(key, field);
    }

    template <typename Assign>
    void get(const char* key, Assign assign) {
        const char* stored = keyOf ? keyOf(key) : key;
        if (stored == nullptr) return;
        const VEValue value = store.GetParameter(group, stored);
        if (value.isValid() || !keepAbsent) assign(value);
    }
};

template <typename T>
struct MemberFinder {
    std::string_view key;
    const T* found = nullptr;

    template <typename U, typename... Tag>
    void operator()(const char* name, const U& field, Tag...) {
        if constexpr (std::is_same_v<T, U>) {
            if (found == nullptr && key == name) found = &field;
        }
    }
};

}  // namespace option_detail

// Every key of S with its type, range and default (S's default values).
template <typename S>
std::vector<OptionKeyInfo> describeOptions(const OptionKeyOf& keyOf = {}) {
    std::vector<OptionKeyInfo> keys;
    S defaults{};
    option_detail::Describer describer{keys, keyOf};
    reflect(describer, defaults);
    return keys;
}

// The member of s stored under key; null when s has no such member of type T.
template <typename T, typename S>
const T* findOption(const S& s, std::string_view key) {
    option_detail::MemberFinder<T> finder{key};
    reflect(finder, const_cast<S&>(s));  // a finder only reads
    return finder.found;
}

// Writes every member of s but the store-only ones to the group.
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

// As readGroup for the keys files hold (store-only members keep their values),
// but a member whose key the store lacks reads as zero.
template <typename S>
void readGroupOrZero(const IEngineBase& store, const char* group, S& s, const OptionKeyOf& keyOf = {}) {
    option_detail::GroupReader reader{store, group, keyOf, false};
    reflect(reader, s);
}

}  // namespace qel::video
