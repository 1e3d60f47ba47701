#version 130
// Two texture coordinates per fragment, half a source pixel either side: each
// fragment of the half-width target covers a pixel pair.
in vec4 aPosition;
in vec2 aTextureCoord;
uniform float semiPixelWidth;
out vec2 vTextureCoord0;
out vec2 vTextureCoord1;
void main() {
    gl_Position = aPosition;
    vTextureCoord0 = aTextureCoord - vec2(semiPixelWidth, 0.0);
    vTextureCoord1 = aTextureCoord + vec2(semiPixelWidth, 0.0);
}
