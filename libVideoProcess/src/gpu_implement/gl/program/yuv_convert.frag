#version 130
precision mediump float;
in vec2 vTextureCoord;
uniform sampler2D yTex;
uniform sampler2D uTex;
uniform sampler2D vTex;
uniform mat3 colorMatrix;
uniform highp float rangeOffset;
out vec4 FragColor;
// WHOLE_TEXELS: the output has the frame's size, each pixel on a luma texel
// centre, where fetching the texel gives what filtering gives.
#ifdef WHOLE_TEXELS
float luma() { return texelFetch(yTex, ivec2(vTextureCoord * vec2(textureSize(yTex, 0))), 0).r; }
#else
float luma() { return texture(yTex, vTextureCoord).r; }
#endif

void main() {
    float y = clamp(luma() - rangeOffset, -rangeOffset, 1.0);
    float u = clamp(texture(uTex, vTextureCoord).r - 0.5, -0.5, 0.5);
    float v = clamp(texture(vTex, vTextureCoord).r - 0.5, -0.5, 0.5);
    FragColor = vec4(colorMatrix * vec3(y, u, v), 1.0);
}
