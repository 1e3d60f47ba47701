#version 130
// Landmark positions arrive in clip space; the ratio shades a strip.
in vec2 landmark;
in float ratio;
out float mixRatio;
void main() {
    gl_Position = vec4(landmark, 0.0, 1.0);
    mixRatio = ratio;
}
