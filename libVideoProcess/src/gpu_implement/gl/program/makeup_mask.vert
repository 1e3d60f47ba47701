#version 130
// Landmark positions arrive in clip space.
in vec2 landmark;
in float aValue;
out float outAlpha;
void main() {
    gl_Position = vec4(landmark, 0.0, 1.0);
    outAlpha = aValue;
}
