#pragma once

// Reads JSON texts into plain structures and writes them back as pretty text.
// A structure takes part by declaring, beside itself,
//     template <typename V> void reflect(V& v, S& s);
// which names every member once, in file order: v("key", s.field) for
// booleans, floats, ints, texts, nested structures, area lists and text maps,
// v("key", s.field, kEnumKind) for enumerations held as int32_t, and
// v("key", s.field, ValueRange{lo, hi}) for a number the program takes only
// within [lo, hi] (JSON reads do not check it; the option checks do), and
// v("key", s.field, kStoreOnly) for a key the settings store carries but files
// never hold (JSON reads and writes skip it).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "vistrel/internal/option_tags.h"

namespace qel::video {

// What one read carries for error reporting.
struct ReflectorContext {
    std::optional<std::string> member;  // absent at the document root
    int index = -1;                     // element index while array elements are read
    std::string errorMember;            // key in force at the last mismatch
    int errorIndex = -1;
    int errorType = -1;  // JSON type code of the value at the last mismatch
    int mismatches = 0;

    // A read has failed when at least one mismatch was reported during it.
    bool failed() const { return mismatches > 0; }
};

// A document whose root is an empty object unless the text parses; a leading
// UTF-8 byte-order mark is skipped byte by byte, and input ends at a zero byte.
rapidjson::Document parseJsonDocFromString(const char* text, size_t length);

void reportReflectorMismatch(ReflectorContext& context, int jsonType);

namespace reflect_detail {

// Sets `member` for one member's duration.
class MemberScope {
public:
    MemberScope(ReflectorContext* context, const char* key) : context_(context) {
        if (context_ != nullptr) {
            saved_ = std::move(context_->member);
            context_->member = key;
        }
    }
    ~MemberScope() {
        if (context_ != nullptr) context_->member = std::move(saved_);
    }
    MemberScope(const MemberScope&) = delete;
    MemberScope& operator=(const MemberScope&) = delete;

private:
    ReflectorContext* context_;
    std::optional<std::string> saved_;
};

inline void mismatch(ReflectorContext* context, const rapidjson::Value& value) {
    if (context != nullptr) reportReflectorMismatch(*context, static_cast<int>(value.GetType()));
}

// Saturates instead of overflowing: out-of-range numbers have no defined meaning.
inline int32_t truncateToInt(double d) {
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(d), lo, hi));
}

inline float narrowToFloat(double d) {
    constexpr double hi = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(d, -hi, hi));
}

template <typename T>
concept Reflected = std::is_class_v<T> && requires(T& s, struct ObjectReader& r) {
    reflect(r, s);
};

struct ObjectReader {
    const rapidjson::Value& object;
    ReflectorContext* context;

    void operator()(const char* key, bool& field) {
        read(key, [&](const rapidjson::Value& v) {
            if (!v.IsBool()) return false;
            field = v.IsTrue();
            return true;
        });
    }
    void operator()(const char* key, float& field) {
        read(key, [&](const rapidjson::Value& v) {
            if (!v.IsNumber()) return false;
            field = narrowToFloat(v.GetDouble());
            return true;
        });
    }
    void operator()(const char* key, int32_t& field) {
        read(key, [&](const rapidjson::Value& v) {
            if (!v.IsNumber()) return false;
            field = v.IsInt() ? v.GetInt() : truncateToInt(v.GetDouble());
            return true;
        });
    }
    void operator()(const char* key, int32_t& field, EnumKind) {
        read(key, [&](const rapidjson::Value& v) {
            if (!v.IsInt64()) return false;
            field = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v.GetInt64())));
            return true;
        });
    }
    void operator()(const char* key, std::string& field) {
        read(key, [&](const rapidjson::Value& v) {
            if (!v.IsString()) return false;
            field.assign(v.GetString());  // up to an escaped zero character
            return true;
        });
    }
    void operator()(const char* key, std::unordered_map<std::string, std::string>& field) {
        read(key, [&](const rapidjson::Value& v) {
            if (!v.IsObject()) return false;
            for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
                std::string& text = field[std::string(it->name.GetString(), it->name.GetStringLength())];
                if (it->value.IsString()) {
                    text.assign(it->value.GetString());
                } else {
                    text.clear();
                    mismatch(context, it->value);
                }
            }
            return true;
        });
    }
    template <Reflected S>
    void operator()(const char* key, S& field) {
        read(key, [&](const rapidjson::Value& v) {
            if (!v.IsObject()) return false;
            ObjectReader nested{v, context};
            reflect(nested, field);
            return true;
        });
    }
    template <Reflected S>
    void operator()(const char* key, std::vector<S>& field) {
        read(key, [&](const rapidjson::Value& v) {
            if (!v.IsArray()) return false;
            field.clear();
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
                if (context != nullptr) context->index = static_cast<int>(i);
                field.emplace_back();
                if (v[i].IsObject()) {
                    ObjectReader element{v[i], context};
                    reflect(element, field.back());
                } else {
                    mismatch(context, v[i]);
                }
            }
            if (context != nullptr) context->index = -1;
            return true;
        });
    }
    template <typename T>
    void operator()(const char* key, T& field, ValueRange) {
        (*this)(key, field);
    }
    template <typename T>
    void operator()(const char*, T&, StoreOnlyKind) {}

private:
    template <typename Convert>
    void read(const char* key, Convert convert) {
        const auto it = object.FindMember(key);
        if (it == object.MemberEnd()) return;
        MemberScope scope(context, key);
        if (!convert(it->value)) mismatch(context, it->value);
    }
};

struct ObjectWriter {
    rapidjson::Value& object;
    rapidjson::Document::AllocatorType& allocator;

    void operator()(const char* key, const bool& field) { add(key, rapidjson::Value(field)); }
    void operator()(const char* key, const float& field) { add(key, rapidjson::Value(static_cast<double>(field))); }
    void operator()(const char* key, const int32_t& field) { add(key, rapidjson::Value(field)); }
    void operator()(const char* key, const int32_t& field, EnumKind) { add(key, rapidjson::Value(field)); }
    void operator()(const char* key, const std::string& field) { add(key, text(field)); }
    void operator()(const char* key, const std::unordered_map<std::string, std::string>& field) {
        rapidjson::Value map(rapidjson::kObjectType);
        for (const auto& [name, value] : field) map.AddMember(text(name), text(value), allocator);
        add(key, std::move(map));
    }
    template <Reflected S>
    void operator()(const char* key, const S& field) {
        add(key, objectOf(field));
    }
    template <Reflected S>
    void operator()(const char* key, const std::vector<S>& field) {
        rapidjson::Value array(rapidjson::kArrayType);
        for (const S& element : field) array.PushBack(objectOf(element), allocator);
        add(key, std::move(array));
    }
    template <typename T>
    void operator()(const char* key, const T& field, ValueRange) {
        (*this)(key, field);
    }
    template <typename T>
    void operator()(const char*, const T&, StoreOnlyKind) {}

    template <Reflected S>
    rapidjson::Value objectOf(const S& s) {
        rapidjson::Value nested(rapidjson::kObjectType);
        ObjectWriter writer{nested, allocator};
        // reflect only reads through a writer; one declaration serves both directions.
        reflect(writer, const_cast<S&>(s));
        return nested;
    }

private:
    rapidjson::Value text(const std::string& s) {
        return rapidjson::Value(s.data(), static_cast<rapidjson::SizeType>(s.size()), allocator);
    }
    void add(const char* key, rapidjson::Value value) { object.AddMember(rapidjson::StringRef(key), value, allocator); }
};

}  // namespace reflect_detail

// Reads the members of `object` into `s`; missing members keep their values.
template <reflect_detail::Reflected S>
void readJsonObject(const rapidjson::Value& object, S& s, ReflectorContext* context) {
    reflect_detail::ObjectReader reader{object, context};
    reflect(reader, s);
}

// Appends `s` to `parent` as the object member `key`.
template <reflect_detail::Reflected S>
void writeJsonObject(const S& s, const char* key, rapidjson::Value& parent,
                     rapidjson::Document::AllocatorType& allocator) {
    reflect_detail::ObjectWriter writer{parent, allocator};
    writer(key, s);
}

// The structure a text describes; a text that is not JSON gives the defaults
// without a mismatch, a root that is not an object gives them with one.
template <reflect_detail::Reflected S>
S fromJsonText(const char* text, size_t length, ReflectorContext* context) {
    S s{};
    const rapidjson::Document doc = parseJsonDocFromString(text, length);
    if (!doc.IsObject()) {
        reflect_detail::mismatch(context, doc);
        return s;
    }
    readJsonObject(doc, s, context);
    return s;
}

// The pretty writer with four-space indentation, writing each double in the
// shortest form that reads back as that double, correctly rounded.
class JsonTextWriter : public rapidjson::PrettyWriter<rapidjson::StringBuffer> {
public:
    using PrettyWriter::PrettyWriter;
    // Hides the base's; Document::Accept calls the handler it is given.
    bool Double(double d);
};

// The JSON number text of a finite double, in the writer's layout: "1.0",
// "0.15000000596046448", "1e30", "1.5e-7".
std::string formatJsonDouble(double d);

// Pretty text; empty when a value cannot be written (a non-finite number).
template <reflect_detail::Reflected S>
std::string toJsonText(const S& s) {
    rapidjson::Document doc(rapidjson::kObjectType);
    reflect_detail::ObjectWriter writer{doc, doc.GetAllocator()};
    reflect(writer, const_cast<S&>(s));
    rapidjson::StringBuffer buffer;
    JsonTextWriter pretty(buffer);
    if (!doc.Accept(pretty)) return {};
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace qel::video
