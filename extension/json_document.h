#pragma once
// The extension layer's one reader and writer of JSON texts: typed access to
// the members of a top-level object, a caller-given default for every read.
#include <cstdint>
#include <string>

struct cJSON;

namespace qel::ext {

class JsonDocument {
public:
    JsonDocument() = default;
    // Empty when text is empty or does not parse.
    explicit JsonDocument(const std::string& text);
    ~JsonDocument();
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    void makeObject();
    bool empty() const { return root_ == nullptr; }

    // Keys are compared without regard to ASCII case; the first match wins.
    bool getBool(const char* key, bool fallback) const;
    int32_t getInt(const char* key, int32_t fallback) const;
    double getDouble(const char* key, double fallback) const;
    // Owned by the document.
    const char* getString(const char* key, const char* fallback) const;
    bool hasKey(const char* key) const;
    bool hasNumber(const char* key) const;

    void setBool(const char* key, bool value);
    void setInt(const char* key, int32_t value);
    // Only the double of an existing number changes; its integer keeps the old value.
    void setUInt(const char* key, uint32_t value);
    // A null value deletes the member.
    void setString(const char* key, const char* value);

    // A string root prints as its text; an empty document as "".
    std::string print(bool formatted) const;

private:
    cJSON* find(const char* key) const;
    void put(const char* key, cJSON* existing, cJSON* item);

    cJSON* root_ = nullptr;
};

}  // namespace qel::ext
