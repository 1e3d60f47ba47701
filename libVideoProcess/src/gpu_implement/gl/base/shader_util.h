#pragma once

#include <epoxy/gl.h>

namespace qel::video {

// Texture creation, shader compilation and program linking.
class ShaderUtil {
public:
    // A texture name with linear filtering and edge clamping, without storage.
    static GLuint createTexture();
    // The compiled shader, or 0 (messages logged). A null source gives the
    // new, uncompiled shader.
    static GLuint compileShader(GLenum type, const char* source);
    // The linked program, or 0. A stage that does not compile fails the build.
    static GLuint createProgram(const char* vertexSource, const char* fragmentSource);
};

}  // namespace qel::video
