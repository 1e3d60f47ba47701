#version 130
precision highp float;
in vec2 textureCoord;
uniform sampler2D srcTex;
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

void main() {
    vec3 c = texture(srcTex, textureCoord).rgb;
    // BT.709 limited range, then expanded again to the table's full range.
    float y = clamp(0.1836 * c.r + 0.6133 * c.g + 0.0625 * c.b + 0.0625, 0.0, 1.0);
    vec2 uv = vec2(clamp(0.4375 * c.b - 0.1016 * c.r - 0.3398 * c.g, -0.5, 0.5),
                   clamp(0.4375 * c.r - 0.3984 * c.g - 0.0391 * c.b, -0.5, 0.5));
    y = clamp((y - rangeOffset) * rangeScaleY, 0.0, 1.0);
    uv = clamp(uv * rangeScaleUV + 0.5, 0.0, 1.0);
    FragColor = vec4(lutLookup(y, uv.x, uv.y), 1.0);
}
