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
void main() {
    vec2 uv = vTexCoord;
    if (mode == 1) {
        vec4 m = texture(mapTex, vTexCoord);
        vec2 d = vec2(2.0 * (m.r * 255.0 + m.g) - 255.0, 2.0 * (m.b * 255.0 + m.a) - 255.0);
        uv = d / vec2(float(uWidth), float(uHeight)) + vTexCoord;
    }
    uv = edgeCrop + uv * (1.0 - 2.0 * edgeCrop);
    FragColor = texture(inputTex, uv);
}
