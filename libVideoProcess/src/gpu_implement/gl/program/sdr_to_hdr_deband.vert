#version 130
in vec3 attPosition;
in vec2 attUV;
uniform float texBlurWidthOffset;
uniform float texBlurHeightOffset;
uniform float refPointOffset1;
uniform float refPointOffset2;
out vec2 textureCoord;
out vec2 texBlurShift_l1;
out vec2 texBlurShift_l2;
out vec2 texBlurShift_r1;
out vec2 texBlurShift_r2;
out vec2 texBlurShift_u1;
out vec2 texBlurShift_u2;
out vec2 texBlurShift_d1;
out vec2 texBlurShift_d2;
void main() {
    gl_Position = vec4(attPosition, 1.0);
    float x = attUV.x;
    float y = attUV.y;
    float w = texBlurWidthOffset;
    float h = texBlurHeightOffset;
    textureCoord = attUV;
    // Coordinates below 0 are mirrored back in.
    texBlurShift_l1 = vec2(x, abs(y - h * refPointOffset1));
    texBlurShift_l2 = vec2(x, abs(y - h * refPointOffset2));
    texBlurShift_r1 = vec2(x, y + h * refPointOffset1);
    texBlurShift_r2 = vec2(x, y + h * refPointOffset2);
    texBlurShift_u1 = vec2(x + w * refPointOffset1, y);
    texBlurShift_u2 = vec2(x + w * refPointOffset2, y);
    texBlurShift_d1 = vec2(abs(x - w * refPointOffset1), y);
    texBlurShift_d2 = vec2(abs(x - w * refPointOffset2), y);
}
