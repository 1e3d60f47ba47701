#version 130

in vec3 attPosition;
in vec2 attUV;
uniform float widthOffset;
uniform float heightOffset;
out vec2 textureCoord;
// 1 to 4 diagonal neighbours, 5 to 8 horizontal and vertical ones.
out vec2 textureShift_1;
out vec2 textureShift_2;
out vec2 textureShift_3;
out vec2 textureShift_4;
out vec2 textureShift_5;
out vec2 textureShift_6;
out vec2 textureShift_7;
out vec2 textureShift_8;

void main() {
    gl_Position = vec4(attPosition, 1.0);
    textureCoord = attUV;
    textureShift_1 = attUV + vec2(widthOffset, heightOffset);
    textureShift_2 = attUV + vec2(-widthOffset, -heightOffset);
    textureShift_3 = attUV + vec2(-widthOffset, heightOffset);
    textureShift_4 = attUV + vec2(widthOffset, -heightOffset);
    textureShift_5 = attUV + vec2(widthOffset, 0.0);
    textureShift_6 = attUV + vec2(-widthOffset, 0.0);
    textureShift_7 = attUV + vec2(0.0, heightOffset);
    textureShift_8 = attUV + vec2(0.0, -heightOffset);
}
