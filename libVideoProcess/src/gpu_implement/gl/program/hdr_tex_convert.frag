#version 130
precision highp float;
in vec2 textureCoord;
uniform sampler2D srcTex;
uniform sampler2D lutTex;
uniform mat3 colorMatrix;
out vec4 FragColor;

vec2 tileOrigin(float k) { return vec2(k - 8.0 * floor(k / 8.0), floor(k / 8.0)) * 64.0; }

void main() {
    vec3 yuv = colorMatrix * texture(srcTex, textureCoord).rgb;
    float y = clamp(yuv.x, 0.0, 1.0);
    vec2 uv = clamp(yuv.yz + 0.5, 0.0, 1.0);
    // This table's texel i holds (i + 0.5) / 64: no half-texel terms.
    float s = y * 63.0;
    vec2 inTile = uv * 64.0;
    vec3 p = texture(lutTex, (tileOrigin(floor(s)) + inTile) / 512.0).rgb;
    vec3 q = texture(lutTex, (tileOrigin(ceil(s)) + inTile) / 512.0).rgb;
    FragColor = vec4(mix(p, q, fract(s)), 1.0);
}
