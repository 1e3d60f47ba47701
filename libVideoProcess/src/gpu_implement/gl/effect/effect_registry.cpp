/*
 * Keeps two tables of effect classes keyed by internal id: one expanded from effect_list.h and
 * fixed after first use, and one filled at run time under a mutex. Lookups by internal id and the
 * merged list let a run-time entry hide the built-in one with the same id, while the public id
 * conversions ask the fixed id mapping first. Group queries work on the merged list. Registrations
 * are handed out as copies, so a caller's result stays valid when the run-time table changes
 * later.
 */
#include "gpu_implement/gl/effect/effect_registry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "engine/effect_ids.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {

// The list is expanded twice with different macro bodies. This pass only declares the two
// functions per class that the table below takes the addresses of; their definitions must exist in
// namespace qel::video or linking fails.
#define VE_EFFECT(id, Class, ...)              \
    std::shared_ptr<EffectBase> make##Class(); \
    std::vector<OptionKeyInfo> optionKeysOf##Class(std::string_view group);
#include "gpu_implement/gl/effect/effect_list.h"
#undef VE_EFFECT

namespace {

// Built once, on first call, and never modified afterwards, so it is read without a lock and
// pointers into it stay valid.
const std::vector<EffectRegistration>& builtIn() {
    static const std::vector<EffectRegistration> table = [] {
        std::vector<EffectRegistration> entries = {
#define VE_EFFECT(id, Class, report, ...) \
    {id, &make##Class, EffectReport::report, {__VA_ARGS__}, &optionKeysOf##Class, #Class, kNoEffectId},
#include "gpu_implement/gl/effect/effect_list.h"
#undef VE_EFFECT
        };
        std::sort(entries.begin(), entries.end(),
                  [](const EffectRegistration& a, const EffectRegistration& b) { return a.internalId < b.internalId; });
        return entries;
    }();
    return table;
}

const EffectRegistration* findBuiltIn(int internalId) {
    for (const EffectRegistration& entry : builtIn()) {
        if (entry.internalId == internalId) return &entry;
    }
    return nullptr;
}

struct RuntimeTable {
    std::mutex mutex;
    std::map<int, EffectRegistration> entries;
};

RuntimeTable& runtimeTable() {
    // Allocated once and never deleted, so the table can still be used while other static objects
    // are being destroyed at exit.
    static RuntimeTable* table = new RuntimeTable();
    return *table;
}

}  // namespace

std::optional<EffectRegistration> EffectRegistry::find(int internalId) {
    {
        RuntimeTable& table = runtimeTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.entries.find(internalId);
        if (it != table.entries.end()) return it->second;
    }
    if (const EffectRegistration* entry = findBuiltIn(internalId)) return *entry;
    return std::nullopt;
}

std::vector<EffectRegistration> EffectRegistry::all() {
    std::map<int, EffectRegistration> merged;
    // emplace keeps the entry already present for an id, whereas insert_or_assign below overwrites
    // it; that difference gives run-time entries precedence.
    for (const EffectRegistration& entry : builtIn()) merged.emplace(entry.internalId, entry);
    {
        RuntimeTable& table = runtimeTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        for (const auto& [id, entry] : table.entries) merged.insert_or_assign(id, entry);
    }
    std::vector<EffectRegistration> entries;
    entries.reserve(merged.size());
    for (auto& [id, entry] : merged) entries.push_back(std::move(entry));
    return entries;
}

void EffectRegistry::add(EffectRegistration registration) {
    RuntimeTable& table = runtimeTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    const int id = registration.internalId;
    table.entries.insert_or_assign(id, std::move(registration));
}

void EffectRegistry::add(int internalId, EffectFactory factory) {
    if (factory == nullptr) {
        RuntimeTable& table = runtimeTable();
        std::lock_guard<std::mutex> lock(table.mutex);
        // With the run-time entry gone, a built-in entry of the same id becomes visible again; an
        // id that has no entry is left as it is.
        table.entries.erase(internalId);
        return;
    }
    const EffectRegistration* builtInEntry = findBuiltIn(internalId);
    // The copy starts from the built-in entry even if a run-time one exists, so groups or a public
    // id set by an earlier add are lost. An id unknown to the built-in table gets no groups and
    // therefore never matches a group query.
    EffectRegistration entry = builtInEntry != nullptr ? *builtInEntry : EffectRegistration{};
    entry.internalId = internalId;
    entry.make = factory;
    add(std::move(entry));
}

bool EffectRegistry::readsGroup(std::string_view group) {
    for (const EffectRegistration& entry : all()) {
        if (std::find(entry.groups.begin(), entry.groups.end(), group) != entry.groups.end()) return true;
    }
    return false;
}

std::vector<OptionKeyInfo> EffectRegistry::optionKeys(std::string_view group) {
    std::vector<OptionKeyInfo> keys;
    for (const EffectRegistration& entry : all()) {
        if (entry.optionKeys == nullptr) continue;
        if (std::find(entry.groups.begin(), entry.groups.end(), group) == entry.groups.end()) continue;
        // Runs on copies with the table's mutex already released. A key that two effects read
        // appears twice in the result.
        for (OptionKeyInfo& key : entry.optionKeys(group)) keys.push_back(std::move(key));
    }
    return keys;
}

int EffectRegistry::publicIdOf(int internalId) {
    const int publicId = toPublicEffectId(internalId);
    if (publicId != kNoEffectId) return publicId;
    RuntimeTable& table = runtimeTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.entries.find(internalId);
    return it == table.entries.end() ? kNoEffectId : it->second.publicId;
}

int EffectRegistry::internalIdOf(int publicId) {
    const int internalId = toInnerEffectId(publicId);
    if (internalId != kNoEffectId) return internalId;
    RuntimeTable& table = runtimeTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const auto& [id, entry] : table.entries) {
        // Entries without a public id are skipped, so they cannot match a request for kNoEffectId.
        // If two entries share a public id, the lower internal id wins.
        if (entry.publicId != kNoEffectId && entry.publicId == publicId) return id;
    }
    return kNoEffectId;
}

}  // namespace qel::video
