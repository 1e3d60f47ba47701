/*
 * Implements a value that keeps one of several kinds in a shared, constant holder. Each typed
 * getter asks heldValue for its own kind first and then for the kinds it converts from; anything
 * else, a missing holder included, reads as zero, false or empty text. toText and fromText go
 * between a value and its text for a kind the caller names, which need not be the kind held.
 */
#include "vistrel/ve_value.h"

#include "foundation/engine_logger.h"
#include "foundation/number_text.h"

namespace qel::video {
namespace {

template <typename T>
const T* heldValue(const std::shared_ptr<const VEValue::IHolder>& holder) {
    // The match is exact: a held int is not found as a float. A null holder gives null too, and
    // the pointer returned lives only as long as the holder.
    const auto* typed = dynamic_cast<const VEValue::Holder<T>*>(holder.get());
    return typed != nullptr ? &typed->value() : nullptr;
}

}  // namespace

VEValue::VEValue(bool value) : holder_(std::make_shared<const Holder<bool>>(value)) {}
VEValue::VEValue(int value) : holder_(std::make_shared<const Holder<int>>(value)) {}
VEValue::VEValue(float value) : holder_(std::make_shared<const Holder<float>>(value)) {}
VEValue::VEValue(double value) : holder_(std::make_shared<const Holder<double>>(value)) {}
// A null pointer leaves the value without a holder, while "" makes a holder with an empty string.
VEValue::VEValue(const char* value) {
    if (value != nullptr) holder_ = std::make_shared<const Holder<std::string>>(std::string(value));
}
VEValue::VEValue(std::string_view value) : holder_(std::make_shared<const Holder<std::string>>(std::string(value))) {}

bool VEValue::toBool() const {
    if (const bool* b = heldValue<bool>(holder_)) return *b;
    // An int above 0 is true; 0 and negative ones are false.
    if (const int* i = heldValue<int>(holder_)) return *i > 0;
    return false;
}

int VEValue::toInt() const {
    // Only a held int counts: a held float 2.5 or bool true reads as 0.
    if (const int* i = heldValue<int>(holder_)) return *i;
    return 0;
}

float VEValue::toFloat() const {
    if (const float* f = heldValue<float>(holder_)) return *f;
    if (const int* i = heldValue<int>(holder_)) return static_cast<float>(*i);
    return 0.0f;
}

double VEValue::toDouble() const {
    if (const double* d = heldValue<double>(holder_)) return *d;
    if (const float* f = heldValue<float>(holder_)) return *f;
    if (const int* i = heldValue<int>(holder_)) return *i;
    return 0.0;
}

std::string VEValue::toString() const {
    if (const std::string* s = heldValue<std::string>(holder_)) return *s;
    return std::string();
}

// key and value are written only when a pair is held, so the caller's defaults survive a false.
bool VEValue::toPair(int& key, int& value) const {
    const auto* pair = dynamic_cast<const IPairHolder*>(holder_.get());
    if (pair == nullptr) return false;
    key = pair->keyAsInt();
    value = pair->valueAsInt();
    return true;
}

// The kind asked for picks the getter: a held int 3 gives "true" as kBool, and a held text gives
// "0" as kInt. An unknown valueType returns false and leaves out as it was.
bool VEValue::toText(std::string& out, int valueType) const {
    switch (valueType) {
        case kBool:
            out = toBool() ? "true" : "false";
            return true;
        case kInt:
            out = std::to_string(toInt());
            return true;
        case kFloat:
            out = formatFixed(toFloat());
            return true;
        case kDouble:
            out = formatFixed(toDouble());
            return true;
        case kString:
            out = toString();
            return true;
        default:
            return false;
    }
}

std::optional<VEValue> VEValue::fromText(const std::string& text, int valueType) {
    std::optional<VEValue> value = parseText(text, valueType);
    if (!value) VE_LOGW("fromText: a text of %zu bytes does not convert to value type %d", text.size(), valueType);
    return value;
}

std::optional<VEValue> VEValue::parseText(const std::string& text, int valueType) {
    // An empty text is no failure: it gives the empty value for every valueType, kString included.
    if (text.empty()) return VEValue();
    switch (valueType) {
        case kBool:
            // Just "true" is true; "1" or "TRUE" gives false and does not fail.
            return VEValue(text == "true");
        case kInt: {
            const auto parsed = parseNumber<int>(text);
            if (!parsed) return std::nullopt;
            return VEValue(*parsed);
        }
        case kFloat: {
            const auto parsed = parseNumber<float>(text);
            if (!parsed) return std::nullopt;
            return VEValue(*parsed);
        }
        case kDouble: {
            const auto parsed = parseNumber<double>(text);
            if (!parsed) return std::nullopt;
            return VEValue(*parsed);
        }
        case kString:
            return VEValue(std::string_view(text));
        default:
            // An unknown valueType gives the empty value, not nullopt, so fromText logs nothing
            // for it.
            return VEValue();
    }
}

}  // namespace qel::video
