#version 130
precision mediump float;
in vec4 v_color;
out vec4 FragColor;
void main() {
    FragColor = v_color;
}
