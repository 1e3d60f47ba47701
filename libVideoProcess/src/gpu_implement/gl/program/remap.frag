#version 130
precision highp float;
// Draws the input through the motion map (mode 1) or unchanged (mode 0),
// cropping edgeCrop off every edge.
in vec2 vTexCoord;
uniform int uWidth;
uniform int uHeight;
uniform int mode;
uniform float edgeCrop;
uniform sampler2D inputTex;
uniform sampler2D mapTex;
out vec4 FragColor;

// The displacement of one map texel. Its two bytes per axis are joined before
// any interpolation: a renderer that filters 8-bit textures at 8-bit
// precision rounds the high byte, a step of 2 pixels at every texel boundary.
vec2 texelMotion(ivec2 p) {
    vec4 m = texelFetch(mapTex, p, 0);
    return vec2(2.0 * (m.r * 255.0 + m.g) - 255.0, 2.0 * (m.b * 255.0 + m.a) - 255.0);
}

// Bilinear with clamped edges, on the joined texels.
vec2 motionAt(vec2 coord) {
    ivec2 size = textureSize(mapTex, 0);
    vec2 p = coord * vec2(size) - 0.5;
    vec2 f = p - floor(p);
    ivec2 p0 = ivec2(floor(p));
    ivec2 lo = clamp(p0, ivec2(0), size - 1);
    ivec2 hi = clamp(p0 + 1, ivec2(0), size - 1);
    vec2 top = mix(texelMotion(lo), texelMotion(ivec2(hi.x, lo.y)), f.x);
    vec2 bottom = mix(texelMotion(ivec2(lo.x, hi.y)), texelMotion(hi), f.x);
    return mix(top, bottom, f.y);
}

void main() {
    vec2 uv = vTexCoord;
    if (mode == 1) uv = motionAt(vTexCoord) / vec2(float(uWidth), float(uHeight)) + vTexCoord;
    uv = edgeCrop + uv * (1.0 - 2.0 * edgeCrop);
    FragColor = texture(inputTex, uv);
}
