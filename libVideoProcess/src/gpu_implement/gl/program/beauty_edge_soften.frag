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

#ifdef TEXEL_KERNEL
// The same blur with a step of a fraction of a texel: the filtered taps,
// summed per texel, give seven weights for whole texels -3..3 along the
// step's axis, set by the program.
uniform float kernelWeights[7];

void main() {
    ivec2 size = textureSize(varImageTex, 0);
    ivec2 axis = ivec2(texelWidthOffset != 0.0 ? 1 : 0, texelHeightOffset != 0.0 ? 1 : 0);
    ivec2 centre = ivec2(gl_FragCoord.xy);
    vec4 c = texelFetch(varImageTex, centre, 0);
    float a = 0.0;
    for (int o = -3; o <= 3; ++o) {
        a += texelFetch(varImageTex, clamp(centre + o * axis, ivec2(0), size - 1), 0).a * kernelWeights[o + 3];
    }
    FragColor = vec4(c.rgb, a);
}
#else
void main() {
    vec2 step = vec2(texelWidthOffset, texelHeightOffset);
    vec4 c = tap(vTextureCoord, 0);
    float a = c.a * kWeights[0];
    for (int i = 1; i <= 3; ++i) {
        a += (tap(vTextureCoord + float(i) * step, i).a + tap(vTextureCoord - float(i) * step, -i).a) * kWeights[i];
    }
    FragColor = vec4(c.rgb, a);
}
#endif
