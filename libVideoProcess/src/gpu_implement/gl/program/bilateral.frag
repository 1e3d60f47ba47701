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
uniform mediump float distanceNormalizationFactor;
out vec4 FragColor;

void tap(vec3 centre, vec2 position, float baseWeight, inout vec3 sum, inout float total) {
    vec3 s = texture(srcImageTex, position).rgb;
    float closeness = 1.0 - min(distance(centre, s) * distanceNormalizationFactor, 1.0);
    float weight = baseWeight * closeness;
    total += weight;
    sum += s * weight;
}

void main() {
    vec3 centre = texture(srcImageTex, textureCoord).rgb;
    float total = 0.148;
    vec3 sum = centre * 0.148;
    tap(centre, textureShift_1, 0.095, sum, total);
    tap(centre, textureShift_2, 0.095, sum, total);
    tap(centre, textureShift_3, 0.095, sum, total);
    tap(centre, textureShift_4, 0.095, sum, total);
    tap(centre, textureShift_5, 0.118, sum, total);
    tap(centre, textureShift_6, 0.118, sum, total);
    tap(centre, textureShift_7, 0.118, sum, total);
    tap(centre, textureShift_8, 0.118, sum, total);
    FragColor = vec4(sum / total, 1.0);
}
