#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qel::video {

// A typed parameter value. The holder is immutable and shared: copying a
// VEValue copies the pointer, so a value read from a store stays valid while
// the store changes.
class VEValue {
public:
    enum Type : int {
        kBool = 0,
        kInt = 1,
        kFloat = 2,
        kDouble = 3,
        kString = 4,
        kKeyValue = 5,
        kNone = 255,
    };

    class IHolder {
    public:
        virtual ~IHolder() = default;
        virtual int type() const = 0;
        virtual int keyType() const = 0;
        virtual int valueType() const = 0;
    };

    template <typename T>
    class Holder;
    template <typename K, typename V>
    class HolderKV;

    // What every pair holder offers, whatever its key and value types.
    class IPairHolder : public IHolder {
    public:
        virtual int keyAsInt() const = 0;
        virtual int valueAsInt() const = 0;
    };

    VEValue() = default;
    explicit VEValue(bool value);
    explicit VEValue(int value);
    explicit VEValue(float value);
    explicit VEValue(double value);
    // A null pointer gives the empty value.
    explicit VEValue(const char* value);
    explicit VEValue(std::string_view value);
    explicit VEValue(const std::string& value) : VEValue(std::string_view(value)) {}
    explicit VEValue(std::shared_ptr<const IHolder> holder) : holder_(std::move(holder)) {}

    // A key/value pair; both must be int-sized (an int or an int-sized enumeration).
    template <typename K, typename V>
    static VEValue makePair(K key, V value);

    bool isValid() const { return holder_ != nullptr; }
    int type() const { return holder_ ? holder_->type() : kNone; }
    int keyType() const { return holder_ ? holder_->keyType() : kNone; }
    int valueType() const { return holder_ ? holder_->valueType() : kNone; }

    bool toBool() const;
    int toInt() const;
    float toFloat() const;
    double toDouble() const;
    std::string toString() const;
    // Key and value of a pair; false (outputs unchanged) for anything else.
    bool toPair(int& key, int& value) const;

    // Writes the value in the form of the requested type (not of the stored
    // one). False, with out unchanged, for a type that has no text form.
    bool toText(std::string& out, int valueType) const;

    // Empty text or an unknown type gives the empty value. A number that does
    // not convert (no leading number, or out of range for the type) gives
    // std::nullopt, so callers can tell a bad text from an empty one.
    static std::optional<VEValue> fromText(const std::string& text, int valueType);

    const std::shared_ptr<const IHolder>& holder() const { return holder_; }

private:
    static std::optional<VEValue> parseText(const std::string& text, int valueType);

    std::shared_ptr<const IHolder> holder_;
};

template <typename T>
class VEValue::Holder final : public VEValue::IHolder {
public:
    explicit Holder(T value) : value_(std::move(value)) {}
    int type() const override;
    int keyType() const override { return kNone; }
    int valueType() const override { return kNone; }
    const T& value() const { return value_; }

private:
    const T value_;
};

template <>
inline int VEValue::Holder<bool>::type() const {
    return kBool;
}
template <>
inline int VEValue::Holder<int>::type() const {
    return kInt;
}
template <>
inline int VEValue::Holder<float>::type() const {
    return kFloat;
}
template <>
inline int VEValue::Holder<double>::type() const {
    return kDouble;
}
template <>
inline int VEValue::Holder<std::string>::type() const {
    return kString;
}

template <typename K, typename V>
class VEValue::HolderKV final : public VEValue::IPairHolder {
    static_assert(sizeof(K) == 4 && sizeof(V) == 4, "pair values hold two 32-bit members");

public:
    HolderKV(K key, V value) : key_(key), value_(value) {}
    int type() const override { return kKeyValue; }
    int keyType() const override { return kInt; }
    int valueType() const override { return kInt; }
    int keyAsInt() const override { return static_cast<int>(key_); }
    int valueAsInt() const override { return static_cast<int>(value_); }
    K key() const { return key_; }
    V value() const { return value_; }

private:
    const K key_;
    const V value_;
};

template <typename K, typename V>
VEValue VEValue::makePair(K key, V value) {
    return VEValue(std::shared_ptr<const IHolder>(std::make_shared<const HolderKV<K, V>>(key, value)));
}

}  // namespace qel::video
