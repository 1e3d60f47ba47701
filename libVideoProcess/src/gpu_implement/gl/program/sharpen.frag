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
uniform sampler2D blurImageTex;
uniform lowp float sharpen;
uniform lowp float k;
uniform lowp float threshold;
out vec4 FragColor;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);
// Weights of the nine-tap smoothing kernel: centre, each diagonal, each axis neighbour.
const float kCentreWeight = 0.148;
const float kDiagonalWeight = 0.095;
const float kAxisWeight = 0.118;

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
    vec3 b = tap(blurImageTex, textureCoord, ivec2(0)).rgb;
    vec3 diagonal = tap(blurImageTex, textureShift_1, ivec2(1, 1)).rgb + tap(blurImageTex, textureShift_2, ivec2(-1, -1)).rgb +
                    tap(blurImageTex, textureShift_3, ivec2(-1, 1)).rgb + tap(blurImageTex, textureShift_4, ivec2(1, -1)).rgb;
    vec3 axis = tap(blurImageTex, textureShift_5, ivec2(1, 0)).rgb + tap(blurImageTex, textureShift_6, ivec2(-1, 0)).rgb +
                tap(blurImageTex, textureShift_7, ivec2(0, 1)).rgb + tap(blurImageTex, textureShift_8, ivec2(0, -1)).rgb;
    vec3 smoothed = b * kCentreWeight + diagonal * kDiagonalWeight + axis * kAxisWeight;
    // A signed high-pass of the blurred picture, added to every channel alike.
    float h = dot(b - smoothed, kLuma);
    h = sign(h) * clamp(k * abs(h) * sharpen, 0.0, threshold);
    FragColor = vec4(clamp(tap(srcImageTex, textureCoord, ivec2(0)).rgb + h, 0.0, 1.0), 1.0);
}
