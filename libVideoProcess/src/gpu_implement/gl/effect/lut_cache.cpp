/*
 * Checks decoded tables against their declared size and format, and keeps them in a short vector
 * scanned by exact path. Inserting can move or drop entries, so a pointer from `find` holds only
 * until the next insert.
 */
#include "gpu_implement/gl/effect/lut_cache.h"

#include "gpu_implement/gl/base/gl_pixel_format.h"

namespace qel::video {

bool CachedLut::consistent() const {
    const GLPixelFormat* entry = getGLPixelFormat(format);
    if (entry == nullptr || image.width <= 0 || image.height <= 0) return false;
    // Widened before multiplying so large sizes do not overflow int; 4 x 2 texels of 3 bytes need
    // exactly 24.
    return image.pixels.size() == static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                                      static_cast<size_t>(entry->bytesPerPixel);
}

const CachedLut* LutCache::find(const std::string& path) const {
    for (const auto& [key, lut] : entries_) {
        if (key == path) return &lut;
    }
    return nullptr;
}

void LutCache::insert(const std::string& path, CachedLut lut) {
    for (auto& [key, existing] : entries_) {
        if (key == path) {
            // Keeps its position, so a reloaded table is evicted no later than before.
            existing = std::move(lut);
            return;
        }
    }
    // With A, B and C held, adding D leaves B, C, D.
    if (entries_.size() >= kCapacity) entries_.erase(entries_.begin());
    entries_.emplace_back(path, std::move(lut));
}

std::vector<std::string> LutCache::order() const {
    std::vector<std::string> paths;
    paths.reserve(entries_.size());
    for (const auto& entry : entries_) paths.push_back(entry.first);
    return paths;
}

}  // namespace qel::video
