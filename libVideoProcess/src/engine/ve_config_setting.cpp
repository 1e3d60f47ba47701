/*
 * Implements a map of settings in which get and set each hold the one mutex for the whole access,
 * and get hands out a copy, so no caller keeps a reference into the map.
 */
#include "engine/ve_config_setting.h"

#include "vistrel/ve_status.h"

#include <new>

namespace qel::video {

VEValue VEConfigSetting::get(std::string_view group, std::string_view key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // KeyLess is transparent, so the lookup compares views and builds no strings.
    const auto it = values_.find(std::pair<std::string_view, std::string_view>(group, key));
    return it != values_.end() ? it->second : VEValue();
}

int VEConfigSetting::set(std::string_view group, std::string_view key, VEValue value) {
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = values_.find(std::pair<std::string_view, std::string_view>(group, key));
        if (it != values_.end()) {
            it->second = std::move(value);
        } else {
            // Only a new pair copies its names into owned strings.
            values_.emplace(std::pair<std::string, std::string>(group, key), std::move(value));
        }
    } catch (const std::bad_alloc&) {
        return kVeFailed;
    }
    return 0;
}

}  // namespace qel::video
