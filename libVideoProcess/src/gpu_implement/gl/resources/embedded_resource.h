#pragma once

#include <cstdint>
#include <span>

namespace qel::video {

// One built-in file, embedded into the library at build time.
struct EmbeddedResource {
    int id;
    const uint8_t* begin;
    const uint8_t* end;
};

// The table the build generates from the repository's resource folder.
std::span<const EmbeddedResource> embeddedResources();

}  // namespace qel::video
