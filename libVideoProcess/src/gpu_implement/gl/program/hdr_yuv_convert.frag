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

// The 10-bit sample (high x 256 + low) / 1023 from its two byte planes, range
// expanded, through the table (Y' picks the tile, Cr along x, Cb along y).
vec3 convert(vec2 coord) {
    vec3 low = vec3(texture(lowYTex, coord).r, texture(lowUTex, coord).r, texture(lowVTex, coord).r);
    vec3 high = vec3(texture(highYTex, coord).r, texture(highUTex, coord).r, texture(highVTex, coord).r);
    vec3 yuv = low * 0.249267 + high * 63.812317;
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
