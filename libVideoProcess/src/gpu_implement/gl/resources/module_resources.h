#pragma once

#include <cstdint>
#include <span>

namespace qel::video {

// The library's own built-in resources by integer id, in place of the module's
// RCDATA resources.
class ModuleResources {
public:
    // The bytes of a resource; empty when there is none with this id.
    static std::span<const uint8_t> find(int id);

    // Seam for tests: a hidden id is reported missing until shown again.
    static void setHidden(int id, bool hidden);
};

}  // namespace qel::video
