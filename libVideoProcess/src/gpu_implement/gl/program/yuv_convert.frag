#version 130
precision mediump float;
in vec2 vTextureCoord;
uniform sampler2D yTex;
uniform sampler2D uTex;
uniform sampler2D vTex;
uniform mat3 colorMatrix;
uniform highp float rangeOffset;
out vec4 FragColor;
void main() {
    float y = clamp(texture(yTex, vTextureCoord).r - rangeOffset, -rangeOffset, 1.0);
    float u = clamp(texture(uTex, vTextureCoord).r - 0.5, -0.5, 0.5);
    float v = clamp(texture(vTex, vTextureCoord).r - 0.5, -0.5, 0.5);
    FragColor = vec4(colorMatrix * vec3(y, u, v), 1.0);
}
