#version 130
precision highp float;
in vec2 textureCoord;
in vec2 texBlurShift_l1;
in vec2 texBlurShift_l2;
in vec2 texBlurShift_r1;
in vec2 texBlurShift_r2;
in vec2 texBlurShift_u1;
in vec2 texBlurShift_u2;
in vec2 texBlurShift_d1;
in vec2 texBlurShift_d2;
uniform sampler2D inputLutTex;
uniform float is_yuv;
out vec4 fragColor;

float luma(vec3 c) { return clamp(dot(c, vec3(0.2627, 0.678, 0.0593)), 0.0, 1.0); }

// Inverse of the HLG curve: the linear light of a signal.
float eotf(float x) {
    x = max(x, 0.0);
    return x <= 0.5 ? x * x / 3.0 : (exp((x - 0.55991073) / 0.17883277) + 0.28466892) / 12.0;
}

void main() {
    vec3 c0 = texture(inputLutTex, textureCoord).rgb;
    vec3 l1 = texture(inputLutTex, texBlurShift_l1).rgb;
    vec3 l2 = texture(inputLutTex, texBlurShift_l2).rgb;
    vec3 r1 = texture(inputLutTex, texBlurShift_r1).rgb;
    vec3 r2 = texture(inputLutTex, texBlurShift_r2).rgb;
    vec3 u1 = texture(inputLutTex, texBlurShift_u1).rgb;
    vec3 u2 = texture(inputLutTex, texBlurShift_u2).rgb;
    vec3 d1 = texture(inputLutTex, texBlurShift_d1).rgb;
    vec3 d2 = texture(inputLutTex, texBlurShift_d2).rgb;
    float y0 = luma(c0);
    // The linear-light size of one 8-bit step at this brightness.
    float delta = eotf(y0) - eotf(y0 - 1.0 / 255.0);
    float m = max(max(max(abs(y0 - luma(l1)), abs(y0 - luma(l2))), max(abs(y0 - luma(r1)), abs(y0 - luma(r2)))),
                  max(max(abs(y0 - luma(u1)), abs(y0 - luma(u2))), max(abs(y0 - luma(d1)), abs(y0 - luma(d2)))));
    float edge = m >= delta ? 1.0 : 0.0;
    vec3 rgbOut = mix(c0, (c0 + l1 + r1 + u1 + d1) * 0.2, 1.0 - edge);
    vec3 yuv = vec3(dot(rgbOut, vec3(0.2627, 0.678, 0.0593)),
                    dot(rgbOut, vec3(-0.13963, -0.36037, 0.5)) + 0.5,
                    dot(rgbOut, vec3(0.5, -0.45978575, -0.04021427)) + 0.5);
    fragColor = mix(vec4(rgbOut, 1.0), vec4(yuv, 1.0), is_yuv);
}
