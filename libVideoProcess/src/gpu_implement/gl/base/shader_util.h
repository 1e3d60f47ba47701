#pragma once

#include <initializer_list>
#include <string>

#include <epoxy/gl.h>

namespace qel::video {

// Builds a shader's whole-texel form: taps fetch texels instead of filtering.
inline constexpr const char* kWholeTexelsDefine = "WHOLE_TEXELS";

// Texture creation, shader compilation and program linking.
class ShaderUtil {
public:
    // A texture name with linear filtering and edge clamping, without storage.
    static GLuint createTexture(GLenum target = GL_TEXTURE_2D);
    // The compiled shader, or 0 (messages logged). A null source gives the
    // new, uncompiled shader.
    static GLuint compileShader(GLenum type, const char* source);
    // The linked program, or 0. A stage that does not compile fails the build.
    static GLuint createProgram(const char* vertexSource, const char* fragmentSource);
    // The source with "#define NAME" lines for the given names right after its
    // version line, so that one source can be built in several forms.
    static std::string withDefines(const char* source, std::initializer_list<const char*> names);
};

}  // namespace qel::video
