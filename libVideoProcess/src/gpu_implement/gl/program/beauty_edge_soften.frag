#version 130
precision mediump float;
// Blurs the detail measure in alpha; the colour passes unchanged.
in vec2 vTextureCoord;
uniform sampler2D varImageTex;
uniform float texelWidthOffset;
uniform float texelHeightOffset;
out vec4 FragColor;

// With WHOLE_TEXELS the input has the output's size and the step is a whole
// number of texels, so texels are fetched instead of filtered.
#ifdef WHOLE_TEXELS
vec4 tap(vec2 coord, int i) {
    ivec2 size = textureSize(varImageTex, 0);
    ivec2 step = ivec2(floor(vec2(texelWidthOffset, texelHeightOffset) * vec2(size) + 0.5));
    return texelFetch(varImageTex, clamp(ivec2(gl_FragCoord.xy) + i * step, ivec2(0), size - 1), 0);
}
#else
vec4 tap(vec2 coord, int i) {
    return texture(varImageTex, coord);
}
#endif

const float kWeights[4] = float[4](0.216105938, 0.190712824, 0.131074876, 0.070159331);

void main() {
    vec2 step = vec2(texelWidthOffset, texelHeightOffset);
    vec4 c = tap(vTextureCoord, 0);
    float a = c.a * kWeights[0];
    for (int i = 1; i <= 3; ++i) {
        a += (tap(vTextureCoord + float(i) * step, i).a + tap(vTextureCoord - float(i) * step, -i).a) * kWeights[i];
    }
    FragColor = vec4(c.rgb, a);
}
