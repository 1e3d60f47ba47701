/*
 * Asks the current GL context for its versions, limits and extensions and joins them into one line
 * of text. The version is parsed first because it decides how the extensions may be listed. The
 * parsed values live in file-level variables without a lock, so probes must not run at the same
 * time.
 */
#include "gpu_implement/gl/base/gl_info.h"

#include <epoxy/gl.h>

namespace qel::video {
namespace {

// Kept between probes, as the values of the last context probed.
uint16_t gGlVersion = 0;
uint16_t gGlslVersion = 0;
int gMaxTextureSize = 0;
std::string gRendererText;
std::string gExtensionsText;

const char* glText(GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); }

}  // namespace

// Takes one digit on each side of the first dot and ignores the rest: "4.60 vendor text" gives 460
// and "OpenGL ES 3.2" gives 320.
uint16_t GLInfo::parseVersion(const std::string& text) {
    if (text.empty()) return 0;
    const size_t dot = text.find('.');
    // Both neighbours of the dot must exist before they are read.
    if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size()) return 0;
    const char major = text[dot - 1];
    const char minor = text[dot + 1];
    if (major < '1' || major > '5' || minor < '0' || minor > '9') return 0;
    return static_cast<uint16_t>(100 * (major - '0') + 10 * (minor - '0'));
}

void GLInfo::query(std::string& out) {
    const char* vendor = glText(GL_VENDOR);
    const char* renderer = glText(GL_RENDERER);
    const char* version = glText(GL_VERSION);
    const char* glsl = glText(GL_SHADING_LANGUAGE_VERSION);
    // A null answer keeps the version of the previous probe, while a text that cannot be parsed
    // sets it to 0.
    if (version != nullptr) gGlVersion = parseVersion(version);
    if (glsl != nullptr) gGlslVersion = parseVersion(glsl);
    gRendererText = rendererText(vendor, renderer);

    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    gMaxTextureSize = maxTexture;

    gExtensionsText.clear();
    // Indexed extension queries exist from GL 3.0 on, and core contexts reject the single string.
    // An unparsed version, 0, also takes the string route.
    if (gGlVersion < 300) {
        const char* extensions = glText(GL_EXTENSIONS);
        if (extensions != nullptr) gExtensionsText = extensions;
    } else {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            // The blank after each name gives the same shape as the single string of older
            // contexts.
            if (name != nullptr) gExtensionsText.append(name).append(" ");
        }
    }

    int precision = 1;
    GLint range[2] = {0, 0};
    GLint bits = 0;
    // Desktop drivers without the ES2 query always have high-precision floats.
    if (epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_ES2_compatibility")) {
        glGetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &bits);
        // GL reports a precision the shader compiler lacks as a range of zeros.
        if (range[0] == 0 && range[1] == 0) precision = 0;
    }

    GLint maxUniforms = 0;
    glGetIntegerv(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, &maxUniforms);

    out = gRendererText + " glVer: " + std::to_string(static_cast<unsigned>(gGlVersion)) +
          " glslVer: " + std::to_string(static_cast<unsigned>(gGlslVersion)) +
          " precision: " + std::to_string(precision) +
          " maxUniforms: " + std::to_string(static_cast<int>(maxUniforms)) +
          " glMaxTexSize: " + std::to_string(static_cast<unsigned>(gMaxTextureSize)) +
          " glExtensions: " + gExtensionsText;
}

std::string GLInfo::rendererText(const char* vendor, const char* renderer) {
    // A driver may answer null; that must not reach the concatenation.
    return std::string(vendor != nullptr ? vendor : "") + " " + (renderer != nullptr ? renderer : "");
}

// Callers share one object, so a change made through the reference is seen by later callers.
FramebufferFetchSupport& GLInfo::getFramebufferFetchSupport() {
    static FramebufferFetchSupport support;
    return support;
}

}  // namespace qel::video
