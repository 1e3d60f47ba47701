#version 130
precision mediump float;

in vec2 textureCoord;
in vec2 textureShift_1;
in vec2 textureShift_2;
in vec2 textureShift_3;
in vec2 textureShift_4;
in vec2 textureShift_5;
in vec2 textureShift_6;
in vec2 textureShift_7;
in vec2 textureShift_8;
uniform sampler2D srcImageTex;
uniform highp float logMean;
out vec4 FragColor;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);
const float kThresholdL = 0.039216;
const float kThresholdM = 0.078431;
const float kCurveTop = 0.90;

// Built twice: with WHOLE_TEXELS every tap lies on a texel centre (whole-texel
// offsets, output the size of the input), where fetching the texel gives what
// filtering there gives at a fraction of the cost on software renderers.
#ifdef WHOLE_TEXELS
uniform int texelStep;

vec4 tap(sampler2D image, vec2 shifted, ivec2 direction) {
    ivec2 last = textureSize(image, 0) - 1;
    return texelFetch(image, clamp(ivec2(gl_FragCoord.xy) + direction * texelStep, ivec2(0), last), 0);
}
#else
vec4 tap(sampler2D image, vec2 shifted, ivec2 direction) {
    return texture(image, shifted);
}
#endif

void main() {
    vec3 rgb = tap(srcImageTex, textureCoord, ivec2(0)).rgb;
    float y = clamp(dot(rgb, kLuma), 0.0, 1.0);

    // Log curve through (0, 0) and (0.9, 0.9), steeper the darker the scene.
    float m = logMean / 1.8;
    float yNew = y < kCurveTop ? log(1.0 + y / m) / log(1.0 + kCurveTop / m) * kCurveTop : y;
    float gain = y > 0.00001 ? yNew / y : 0.0;
    vec3 toned = clamp(0.5 * (gain * (rgb + y) + (rgb - y)), 0.0, 1.0);

    float s = (tap(srcImageTex, textureShift_1, ivec2(1, 1)).g + tap(srcImageTex, textureShift_2, ivec2(-1, -1)).g +
               tap(srcImageTex, textureShift_3, ivec2(-1, 1)).g + tap(srcImageTex, textureShift_4, ivec2(1, -1)).g +
               tap(srcImageTex, textureShift_5, ivec2(1, 0)).g + tap(srcImageTex, textureShift_6, ivec2(-1, 0)).g +
               tap(srcImageTex, textureShift_7, ivec2(0, 1)).g + tap(srcImageTex, textureShift_8, ivec2(0, -1)).g +
               rgb.g) *
              0.1111;
    float detail = rgb.g - s;
    // The middle band of detail gets the largest amount.
    float amount = detail < kThresholdL ? 0.4 : (detail <= kThresholdM ? 0.8 : 0.6);
    float hPass = detail + 0.5;
    vec3 t = 2.0 * hPass + toned - 1.0;
    vec3 sharp = hPass >= 0.5 ? min(t, 1.0) : max(t, 0.0);
    FragColor = vec4(mix(toned, sharp, amount), 1.0);
}
