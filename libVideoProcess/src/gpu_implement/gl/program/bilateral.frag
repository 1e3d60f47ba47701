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
uniform mediump float distanceNormalizationFactor;
out vec4 FragColor;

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

void accumulate(vec3 centre, vec2 shifted, ivec2 direction, float baseWeight, inout vec3 sum, inout float total) {
    vec3 s = tap(srcImageTex, shifted, direction).rgb;
    float closeness = 1.0 - min(distance(centre, s) * distanceNormalizationFactor, 1.0);
    float weight = baseWeight * closeness;
    total += weight;
    sum += s * weight;
}

void main() {
    vec3 centre = tap(srcImageTex, textureCoord, ivec2(0)).rgb;
    float total = 0.148;
    vec3 sum = centre * 0.148;
    accumulate(centre, textureShift_1, ivec2(1, 1), 0.095, sum, total);
    accumulate(centre, textureShift_2, ivec2(-1, -1), 0.095, sum, total);
    accumulate(centre, textureShift_3, ivec2(-1, 1), 0.095, sum, total);
    accumulate(centre, textureShift_4, ivec2(1, -1), 0.095, sum, total);
    accumulate(centre, textureShift_5, ivec2(1, 0), 0.118, sum, total);
    accumulate(centre, textureShift_6, ivec2(-1, 0), 0.118, sum, total);
    accumulate(centre, textureShift_7, ivec2(0, 1), 0.118, sum, total);
    accumulate(centre, textureShift_8, ivec2(0, -1), 0.118, sum, total);
    FragColor = vec4(sum / total, 1.0);
}
