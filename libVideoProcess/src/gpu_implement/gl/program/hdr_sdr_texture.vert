#version 130
in vec3 attPosition;
in vec4 attUV;
uniform mat4 mTrans;
out vec2 textureCoord;
void main() {
    gl_Position = vec4(attPosition, 1.0);
    textureCoord = (mTrans * attUV).xy;
}
