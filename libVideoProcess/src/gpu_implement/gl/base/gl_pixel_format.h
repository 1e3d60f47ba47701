#pragma once

#include <epoxy/gl.h>

namespace qel::video {

// TexturePixelFormat codes.
enum TexturePixelFormat : int {
    kPixelRGBA8 = 0,
    kPixelRGB8 = 2,
    kPixelRG16F = 3,
    kPixelRG8 = 4,
    kPixelR8 = 6,
    kPixelR16F = 8,
    kPixelRGB10A2 = 9,
};

struct GLPixelFormat {
    GLint internalFormat;
    GLenum format;
    GLenum type;
    int bytesPerPixel;
};

// The table entry of a TexturePixelFormat code, or null for a code outside it.
const GLPixelFormat* getGLPixelFormat(int code);

}  // namespace qel::video
