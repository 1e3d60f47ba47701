/*
 * Finds built-in resource bytes by scanning the embedded table, after checking a mutex-guarded set
 * of hidden ids.
 */
#include "gpu_implement/gl/resources/module_resources.h"

#include <mutex>
#include <set>

#include "gpu_implement/gl/resources/embedded_resource.h"

namespace qel::video {
namespace {

// The mutex and the id set are created on first use and never destroyed, so lookups made during
// static destruction still work.
std::mutex& hiddenMutex() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

std::set<int>& hiddenIds() {
    static std::set<int>* ids = new std::set<int>();
    return *ids;
}

}  // namespace

std::span<const uint8_t> ModuleResources::find(int id) {
    {
        std::lock_guard<std::mutex> lock(hiddenMutex());
        if (hiddenIds().count(id) != 0) return {};
    }
    for (const EmbeddedResource& resource : embeddedResources()) {
        // Entries without bytes are passed over and reported as missing.
        if (resource.id == id && resource.end > resource.begin) {
            return {resource.begin, static_cast<size_t>(resource.end - resource.begin)};
        }
    }
    return {};
}

void ModuleResources::setHidden(int id, bool hidden) {
    std::lock_guard<std::mutex> lock(hiddenMutex());
    if (hidden) {
        hiddenIds().insert(id);
    } else {
        hiddenIds().erase(id);
    }
}

}  // namespace qel::video
