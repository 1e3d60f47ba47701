#version 130
precision mediump float;
in vec2 vTextureCoord;
uniform sampler2D srcImageTex;
uniform float texelWidthOffset;
uniform float texelHeightOffset;
out vec4 FragColor;
void main() {
    vec2 step = vec2(texelWidthOffset, texelHeightOffset);
    vec4 sum = 0.05 * texture(srcImageTex, vTextureCoord - 4.0 * step);
    sum += 0.09 * texture(srcImageTex, vTextureCoord - 3.0 * step);
    sum += 0.12 * texture(srcImageTex, vTextureCoord - 2.0 * step);
    sum += 0.15 * texture(srcImageTex, vTextureCoord - step);
    sum += 0.18 * texture(srcImageTex, vTextureCoord);
    sum += 0.15 * texture(srcImageTex, vTextureCoord + step);
    sum += 0.12 * texture(srcImageTex, vTextureCoord + 2.0 * step);
    sum += 0.09 * texture(srcImageTex, vTextureCoord + 3.0 * step);
    sum += 0.05 * texture(srcImageTex, vTextureCoord + 4.0 * step);
    FragColor = sum;
}
