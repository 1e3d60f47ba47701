/*
 * Maps the project's pixel format codes to the GL enums and byte size used to allocate textures.
 */
#include "gpu_implement/gl/base/gl_pixel_format.h"

#include <unordered_map>

namespace qel::video {

// The table is built at the first call and lives until exit, so callers may keep the pointer. The
// codes have gaps, such as 1 and 5, hence a map.
const GLPixelFormat* getGLPixelFormat(int code) {
    static const std::unordered_map<int, GLPixelFormat> table = {
        {kPixelRGBA8, {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4}},
        {kPixelRGB8, {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 3}},
        {kPixelRG16F, {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4}},
        {kPixelRG8, {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2}},
        {kPixelR8, {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1}},
        {kPixelR16F, {GL_R16F, GL_RED, GL_HALF_FLOAT, 2}},
        {kPixelRGB10A2, {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4}},
    };
    const auto it = table.find(code);
    return it != table.end() ? &it->second : nullptr;
}

}  // namespace qel::video
