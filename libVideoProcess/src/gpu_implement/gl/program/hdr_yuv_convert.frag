#version 130
precision highp float;
in vec2 vTextureCoord0;
in vec2 vTextureCoord1;
uniform sampler2D lowYTex;
uniform sampler2D lowUTex;
uniform sampler2D lowVTex;
uniform sampler2D highYTex;
uniform sampler2D highUTex;
uniform sampler2D highVTex;
uniform sampler2D lutTex;
uniform float rangeOffset;
uniform float rangeScaleY;
uniform float rangeScaleUV;
out vec4 FragColor;

// A 64-step table in 8 x 8 tiles of 64 x 64 texels: t picks the two nearest
// tiles, a runs along x and b along y; texel i of a tile holds i / 63.
vec3 lutLookup(float t, float a, float b) {
    float s = clamp(t, 0.0, 1.0) * 63.0;
    float lower = floor(s);
    float upper = ceil(s);
    vec2 inTile = vec2(0.0009766) + 0.123047 * clamp(vec2(a, b), 0.0, 1.0);
    vec2 p0 = vec2(lower - 8.0 * floor(lower / 8.0), floor(lower / 8.0)) * 0.125 + inTile;
    vec2 p1 = vec2(upper - 8.0 * floor(upper / 8.0), floor(upper / 8.0)) * 0.125 + inTile;
    return mix(texture(lutTex, p0).rgb, texture(lutTex, p1).rgb, fract(s));
}

// The 10-bit sample (high x 256 + low) / 1023 of one texel. The two bytes are
// fetched unfiltered and joined first: filtering each byte plane on its own
// rounds the high byte to a whole step where it changes between texels, a
// quarter of the range off.
float sample10(sampler2D low, sampler2D high, ivec2 p) {
    return texelFetch(low, p, 0).r * 0.249267 + texelFetch(high, p, 0).r * 63.812317;
}

float nearest10(sampler2D low, sampler2D high, vec2 coord) {
    ivec2 size = textureSize(low, 0);
    ivec2 p = clamp(ivec2(floor(coord * vec2(size))), ivec2(0), size - 1);
    return sample10(low, high, p);
}

// GL_LINEAR with clamped edges, on the joined samples.
float linear10(sampler2D low, sampler2D high, vec2 coord) {
    ivec2 size = textureSize(low, 0);
    vec2 p = coord * vec2(size) - 0.5;
    vec2 f = p - floor(p);
    ivec2 p0 = ivec2(floor(p));
    ivec2 lo = clamp(p0, ivec2(0), size - 1);
    ivec2 hi = clamp(p0 + 1, ivec2(0), size - 1);
    float top = mix(sample10(low, high, lo), sample10(low, high, ivec2(hi.x, lo.y)), f.x);
    float bottom = mix(sample10(low, high, ivec2(lo.x, hi.y)), sample10(low, high, hi), f.x);
    return mix(top, bottom, f.y);
}

// A pixel's 10-bit Y'CbCr, range expanded, through the table (Y' picks the
// tile, Cr runs along x, Cb along y).
vec3 convert(vec2 coord) {
    vec3 yuv = vec3(nearest10(lowYTex, highYTex, coord), linear10(lowUTex, highUTex, coord),
                    linear10(lowVTex, highVTex, coord));
    float y = clamp((yuv.x - rangeOffset) * rangeScaleY, 0.0, 1.0);
    vec2 uv = clamp((yuv.yz - 0.5) * rangeScaleUV + 0.5, 0.0, 1.0);
    return lutLookup(y, uv.y, uv.x);
}

void main() {
    vec3 yuv0 = convert(vTextureCoord0);
    vec3 yuv1 = convert(vTextureCoord1);
    vec3 avg = mix(yuv0, yuv1, 0.5);
    // YUY2 byte order: Y of the left pixel, U, Y of the right pixel, V.
    FragColor = vec4(yuv0.x, avg.y, yuv1.x, avg.z);
}
