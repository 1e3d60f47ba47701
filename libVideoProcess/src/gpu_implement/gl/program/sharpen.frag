#version 130
precision mediump float;

in vec2 textureCoord;
in vec2 textureShift_1;
in vec2 textureShift_2;
in vec2 textureShift_3;
in vec2 textureShift_4;
in vec2 textureShift_5;
in vec2 textureShift_6;
in vec2 textureShift_7;
in vec2 textureShift_8;
uniform sampler2D srcImageTex;
uniform sampler2D blurImageTex;
uniform lowp float sharpen;
uniform lowp float k;
uniform lowp float threshold;
out vec4 FragColor;

const vec3 kLuma = vec3(0.299, 0.587, 0.114);

void main() {
    vec3 b = texture(blurImageTex, textureCoord).rgb;
    vec3 diagonal = texture(blurImageTex, textureShift_1).rgb + texture(blurImageTex, textureShift_2).rgb +
                    texture(blurImageTex, textureShift_3).rgb + texture(blurImageTex, textureShift_4).rgb;
    vec3 axis = texture(blurImageTex, textureShift_5).rgb + texture(blurImageTex, textureShift_6).rgb +
                texture(blurImageTex, textureShift_7).rgb + texture(blurImageTex, textureShift_8).rgb;
    vec3 smoothed = b * 0.148 + diagonal * 0.095 + axis * 0.118;
    // A signed high-pass of the blurred picture, added to every channel alike.
    float h = dot(b - smoothed, kLuma);
    h = sign(h) * clamp(k * abs(h) * sharpen, 0.0, threshold);
    FragColor = vec4(clamp(texture(srcImageTex, textureCoord).rgb + h, 0.0, 1.0), 1.0);
}
