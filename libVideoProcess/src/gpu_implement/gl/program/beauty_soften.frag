#version 130
precision mediump float;
// Edge-aware blur along one direction: a neighbour counts only while its luma
// stays within 30 % of the centre's. Built with DETAIL_MEASURE it blurs
// blurImageTex (the first direction's result) and writes to alpha a local
// detail measure against srcImageTex: 0 on flat areas, 1 on strong edges.
in vec2 vTextureCoord;
uniform sampler2D srcImageTex;
#ifdef DETAIL_MEASURE
uniform sampler2D blurImageTex;
#define BLUR_SOURCE blurImageTex
#else
#define BLUR_SOURCE srcImageTex
#endif
uniform float texelWidthOffset;
uniform float texelHeightOffset;
out vec4 FragColor;

// With WHOLE_TEXELS the blurred image has the output's size and the step is a
// whole number of texels: fetching gives what filtering there would, cheaper
// on software renderers.
#ifdef WHOLE_TEXELS
vec3 blurTap(vec2 coord, int i) {
    ivec2 size = textureSize(BLUR_SOURCE, 0);
    ivec2 step = ivec2(floor(vec2(texelWidthOffset, texelHeightOffset) * vec2(size) + 0.5));
    return texelFetch(BLUR_SOURCE, clamp(ivec2(gl_FragCoord.xy) + i * step, ivec2(0), size - 1), 0).rgb;
}
#else
vec3 blurTap(vec2 coord, int i) {
    return texture(BLUR_SOURCE, coord).rgb;
}
#endif

const vec3 kLuma = vec3(0.299, 0.587, 0.114);
const float kCentreWeight = 0.153172;
const float kSideWeights[4] = float[4](0.144893, 0.122649, 0.092902, 0.062970);

void main() {
    vec2 step = vec2(texelWidthOffset, texelHeightOffset);
    vec3 centre = blurTap(vTextureCoord, 0);
    float g0 = dot(centre, kLuma);
    vec3 sum = centre * kCentreWeight;
    float weightSum = kCentreWeight;
    for (int i = 1; i <= 4; ++i) {
        for (int side = 0; side < 2; ++side) {
            int signedI = side == 0 ? i : -i;
            vec3 c = blurTap(vTextureCoord + float(signedI) * step, signedI);
            float weight = abs(g0 - dot(c, kLuma)) <= 0.3 * g0 ? kSideWeights[i - 1] : 0.0;
            weightSum += weight;
            sum += c * weight;
        }
    }
    vec3 mean = sum / weightSum;
#ifdef DETAIL_MEASURE
    vec3 d = (texture(srcImageTex, vTextureCoord).rgb - mean) * 7.07;
    d = min(d * d, vec3(1.0));
    FragColor = vec4(mean, (d.r + d.g + d.b) * 0.3333);
#else
    FragColor = vec4(mean, 1.0);
#endif
}
