#version 130
precision mediump float;
// Blurs the detail measure in alpha; the colour passes unchanged.
in vec2 vTextureCoord;
uniform sampler2D varImageTex;
uniform float texelWidthOffset;
uniform float texelHeightOffset;
out vec4 FragColor;

const float kWeights[4] = float[4](0.216105938, 0.190712824, 0.131074876, 0.070159331);

void main() {
    vec2 step = vec2(texelWidthOffset, texelHeightOffset);
    vec4 c = texture(varImageTex, vTextureCoord);
    float a = c.a * kWeights[0];
    for (int i = 1; i <= 3; ++i) {
        a += (texture(varImageTex, vTextureCoord + float(i) * step).a +
              texture(varImageTex, vTextureCoord - float(i) * step).a) * kWeights[i];
    }
    FragColor = vec4(c.rgb, a);
}
