#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "gpu_implement/gl/resources/lut_image.h"

namespace qel::video {

// A decoded table together with the texture format its bytes are in, so an
// upload never takes its byte count from another table.
struct CachedLut {
    LutImage image;
    int format = 0;  // TexturePixelFormat: RGB8 for ".cube", RGBA8 for PNG

    // True when the bytes hold exactly width x height texels of the format.
    bool consistent() const;
};

// The decoded tables of the last few filter files, filled and emptied first
// in, first out by load order. A lookup does not make an entry younger.
class LutCache {
public:
    static constexpr size_t kCapacity = 3;

    const CachedLut* find(const std::string& path) const;
    // Adds a table, evicting the oldest when full; a path already present has
    // its table replaced in place.
    void insert(const std::string& path, CachedLut lut);
    // Paths, oldest first.
    std::vector<std::string> order() const;
    size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<std::string, CachedLut>> entries_;  // oldest first
};

}  // namespace qel::video
