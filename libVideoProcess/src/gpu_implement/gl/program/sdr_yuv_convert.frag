#version 130
precision highp float;
in vec2 vTextureCoord;
uniform sampler2D YTex;
uniform sampler2D UTex;
uniform sampler2D VTex;
uniform sampler2D lutTex;
uniform float rangeOffset;
uniform float rangeScaleY;
uniform float rangeScaleUV;
uniform float needConvert;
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
    vec3 yuv = vec3(texture(YTex, vTextureCoord).r, texture(UTex, vTextureCoord).r, texture(VTex, vTextureCoord).r);
    float y = clamp((yuv.x - rangeOffset) * rangeScaleY, 0.0, 1.0);
    vec2 uv = clamp((yuv.yz - 0.5) * rangeScaleUV + 0.5, 0.0, 1.0);
    if (needConvert == 1.0) {
        // BT.601 to BT.709 through R'G'B'.
        float r = y + 1.402 * (uv.y - 0.5);
        float g = y - 0.344136 * (uv.x - 0.5) - 0.714136 * (uv.y - 0.5);
        float b = y + 1.772 * (uv.x - 0.5);
        y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        uv = vec2(-0.1145 * r - 0.3855 * g + 0.5 * b + 0.5, 0.5 * r - 0.4542 * g - 0.0458 * b + 0.5);
    }
    FragColor = vec4(lutLookup(y, uv.x, uv.y), 1.0);
}
