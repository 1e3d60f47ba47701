#version 130
// Positions pass through; "mTrans" transforms the texture coordinates.
in vec4 aPosition;
in vec4 aTextureCoord;
uniform mat4 mTrans;
out vec2 vTextureCoord;
void main() {
    gl_Position = aPosition;
    vTextureCoord = (mTrans * aTextureCoord).xy;
}
