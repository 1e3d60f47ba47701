#version 130
// Positions in canvas pixels; "mvp" maps them to clip space.
in vec4 aPosition;
in vec4 aTextureCoord;
uniform mat4 mvp;
out vec2 vTextureCoord;
void main() {
    gl_Position = mvp * vec4(aPosition.x, aPosition.y, 0.0, 1.0);
    vTextureCoord = aTextureCoord.xy;
}
