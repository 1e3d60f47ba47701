#version 130
precision mediump float;
// Box blur over a cross of nine taps, all four channels.
in vec2 vTextureCoord;
uniform sampler2D srcImageTex;
uniform float texelWidthOffset;
uniform float texelHeightOffset;
out vec4 FragColor;

void main() {
    vec2 dy = vec2(0.0, texelHeightOffset);
    vec2 dx = vec2(texelWidthOffset, 0.0);
    vec2 v = vTextureCoord;
    vec4 sum = texture(srcImageTex, v);
    sum += texture(srcImageTex, v + dy) + texture(srcImageTex, v + 2.0 * dy);
    sum += texture(srcImageTex, v - dy) + texture(srcImageTex, v - 2.0 * dy);
    sum += texture(srcImageTex, v + dx) + texture(srcImageTex, v + 2.0 * dx);
    sum += texture(srcImageTex, v - dx) + texture(srcImageTex, v - 2.0 * dx);
    FragColor = sum / 9.0;
}
