#version 130
precision mediump float;
in float mixRatio;
uniform vec4 color;
uniform float is_pure;
out vec4 FragColor;
void main() {
    FragColor = vec4(color.rgb * mix(mixRatio, 1.0, is_pure), color.a);
}
