#pragma once

#include <cstdint>
#include <memory>

#include "gpu_implement/gl/resources/argb_frame.h"

namespace qel::video {

// PNG decoding into 8-bit RGBA, whatever the file's colour type and depth.
class ImageUtil {
public:
    // Largest width and height accepted, from memory and from files alike.
    static constexpr int kMaxDimension = 4096;

    // Empty on failure. topDown false stores the rows bottom-up.
    static std::shared_ptr<ARGBFrame> loadPngFromMemory(const void* data, const uint32_t& size, bool topDown);
    // Empty on failure (and for a null path). The path is UTF-8.
    static std::shared_ptr<ARGBFrame> loadPngFromFile(const char* path);
};

}  // namespace qel::video
