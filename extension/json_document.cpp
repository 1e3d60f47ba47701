/*
 * Owns one cJSON tree and gives typed access to the members of its top-level object. Getters look
 * a member up through find and return the fallback when it is absent or of another type; setters
 * look it up the same way and leave new items to put. Without a root the setters do nothing, so a
 * document to be written needs makeObject or a text that parses.
 */
#include "json_document.h"

#include <cjson/cJSON.h>

#include <cstdlib>

namespace qel::ext {

JsonDocument::JsonDocument(const std::string& text) {
    if (!text.empty()) root_ = cJSON_Parse(text.c_str());
}

JsonDocument::~JsonDocument() { cJSON_Delete(root_); }

void JsonDocument::makeObject() {
    cJSON_Delete(root_);
    root_ = cJSON_CreateObject();
}

cJSON* JsonDocument::find(const char* key) const {
    if (!root_ || !key || !*key) return nullptr;
    return cJSON_GetObjectItem(root_, key);
}

// Only JSON true and false count; the number 1 yields the fallback. The cJSON type tests accept
// the null of a missing member.
bool JsonDocument::getBool(const char* key, bool fallback) const {
    const cJSON* item = find(key);
    if (cJSON_IsTrue(item)) return true;
    if (cJSON_IsFalse(item)) return false;
    return fallback;
}

// cJSON clamps the integer to the int range and drops fractions: 2.7 reads as 2.
int32_t JsonDocument::getInt(const char* key, int32_t fallback) const {
    const cJSON* item = find(key);
    return cJSON_IsNumber(item) ? item->valueint : fallback;
}

double JsonDocument::getDouble(const char* key, double fallback) const {
    const cJSON* item = find(key);
    return cJSON_IsNumber(item) ? item->valuedouble : fallback;
}

// The pointer dies when the member is replaced or deleted, or the tree is freed.
const char* JsonDocument::getString(const char* key, const char* fallback) const {
    const cJSON* item = find(key);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : fallback;
}

bool JsonDocument::hasKey(const char* key) const { return find(key) != nullptr; }

bool JsonDocument::hasNumber(const char* key) const { return cJSON_IsNumber(find(key)); }

// Takes ownership of item. An existing member is replaced because an added one would come after
// it, and find would keep returning the old value.
void JsonDocument::put(const char* key, cJSON* existing, cJSON* item) {
    if (!item) return;
    if (existing && *key)
        cJSON_ReplaceItemInObject(root_, key, item);
    else
        cJSON_AddItemToObject(root_, key, item);
}

void JsonDocument::setBool(const char* key, bool value) {
    if (!root_ || !key) return;
    cJSON* existing = find(key);
    if ((value && cJSON_IsTrue(existing)) || (!value && cJSON_IsFalse(existing))) return;
    put(key, existing, cJSON_CreateBool(value));
}

void JsonDocument::setInt(const char* key, int32_t value) {
    if (!root_ || !key) return;
    cJSON* existing = find(key);
    if (cJSON_IsNumber(existing)) {
        // getDouble and getInt read separate fields, so both have to change.
        existing->valuedouble = value;
        existing->valueint = value;
        return;
    }
    put(key, existing, cJSON_CreateNumber(value));
}

void JsonDocument::setUInt(const char* key, uint32_t value) {
    if (!root_ || !key) return;
    cJSON* existing = find(key);
    if (cJSON_IsNumber(existing)) {
        existing->valuedouble = static_cast<double>(value);
        return;
    }
    // A new number above the int range keeps its value only as a double: 4000000000 reads as
    // 2147483647 through getInt.
    put(key, existing, cJSON_CreateNumber(static_cast<double>(value)));
}

void JsonDocument::setString(const char* key, const char* value) {
    if (!root_ || !key) return;
    cJSON* existing = find(key);
    if (!value) {
        if (existing) cJSON_DeleteItemFromObject(root_, key);
        return;
    }
    put(key, existing, cJSON_CreateString(value));
}

std::string JsonDocument::print(bool formatted) const {
    if (!root_) return {};
    if (cJSON_IsString(root_)) return root_->valuestring ? root_->valuestring : "";
    char* text = formatted ? cJSON_Print(root_) : cJSON_PrintUnformatted(root_);
    if (!text) return {};
    std::string result(text);
    // The buffer comes from cJSON's allocator and has to go back through it.
    cJSON_free(text);
    return result;
}

}  // namespace qel::ext
