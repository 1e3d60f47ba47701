#version 130
precision mediump float;
in float outAlpha;
uniform vec4 color;
uniform float useColor;
out vec4 FragColor;
void main() {
    FragColor = mix(vec4(color.rgb, outAlpha), color, useColor);
}
