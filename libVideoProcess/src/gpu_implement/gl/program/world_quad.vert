#version 130
in vec4 aPosition;
in vec2 aTextureCoord;
uniform mat4 World;
out vec2 vTexCoord;
void main() {
    gl_Position = World * vec4(aPosition.x, aPosition.y, aPosition.z, 1.0);
    vTexCoord = aTextureCoord;
}
