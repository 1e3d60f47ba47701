#version 130
precision mediump float;
in vec2 vTextureCoord;
uniform sampler2D basetex;
uniform float opaque;
out vec4 FragColor;
void main() {
    vec4 colour = texture(basetex, vTextureCoord);
    colour.a = mix(colour.a, 1.0, opaque);
    FragColor = colour;
}
