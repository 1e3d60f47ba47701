#version 130
// Positions are fractions of the target (0..1 from its first row and column).
in vec2 a_position;
uniform lowp float pointSize;
uniform lowp vec3 a_color;
uniform mat4 World;
out vec4 v_color;
void main() {
    vec2 clip = 2.0 * a_position - 1.0;
    gl_Position = World * vec4(clip.x, clip.y, 0.0, 1.0);
    gl_PointSize = pointSize;
    v_color = vec4(a_color, 1.0);
}
