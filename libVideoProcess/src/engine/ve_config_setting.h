#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "vistrel/ve_value.h"

namespace qel::video {

// The settings store of one processing engine, shared with its effects:
// (group, key) -> value, ordered by group and then key.
class VEConfigSetting {
public:
    // A copy of the stored value, or the empty value when the pair is absent.
    VEValue get(std::string_view group, std::string_view key) const;
    // Inserts or replaces; storing the empty value is allowed. 0, or -1 when
    // memory runs out.
    int set(std::string_view group, std::string_view key, VEValue value);

private:
    struct KeyLess {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            const std::string_view ag(a.first), bg(b.first);
            if (ag != bg) return ag < bg;
            return std::string_view(a.second) < std::string_view(b.second);
        }
    };

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, VEValue, KeyLess> values_;
};

}  // namespace qel::video
