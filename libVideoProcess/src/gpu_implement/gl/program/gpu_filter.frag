#version 130
precision highp float;

in vec2 vTextureCoord;
uniform sampler2D inputSrcTex;
#ifdef VOLUME_TABLE
uniform sampler3D lutTex;
#else
uniform sampler2D lutTex;
#endif
uniform float lutw;
uniform float luth;
uniform float lutSize;
uniform float strength;
out vec4 FragColor;

// Where red and green fall in the tile of one blue step. The half-texel offset
// and the shortened span put 0 and 1 on the centres of the tile's edge texels,
// so linear filtering never reads a neighbouring tile.
vec2 tilePosition(float slice, vec2 rg, float tilesX, float tilesY) {
    float row = floor(slice / tilesX);
    float column = slice - row * tilesX;
    return vec2(column / tilesX + 0.5 / lutw + (1.0 / tilesX - 1.0 / lutw) * rg.x,
                row / tilesY + 0.5 / luth + (1.0 / tilesY - 1.0 / luth) * rg.y);
}

void main() {
#ifdef WHOLE_TEXELS
    // The input at the output's size: its texel, without filtering.
    vec4 src = clamp(texelFetch(inputSrcTex, ivec2(gl_FragCoord.xy), 0), 0.0, 1.0);
#else
    vec4 src = clamp(texture(inputSrcTex, vTextureCoord), 0.0, 1.0);
#endif
#ifdef VOLUME_TABLE
    // 0 and 1 on the centres of the edge texels, as in the tiles.
    vec4 lut = texture(lutTex, src.rgb * ((lutSize - 1.0) / lutSize) + 0.5 / lutSize);
#else
    float tilesX = lutw / lutSize;
    float tilesY = luth / lutSize;
    float b = src.b * (lutSize - 1.0);
    vec4 lower = texture(lutTex, tilePosition(floor(b), src.rg, tilesX, tilesY));
    vec4 upper = texture(lutTex, tilePosition(ceil(b), src.rg, tilesX, tilesY));
    vec4 lut = mix(lower, upper, fract(b));
#endif
#ifdef LINEAR_LIGHT_TABLE
    // The table holds linear light, unclamped: encoded here as sRGB (the same
    // encoding as the colour-enhance curve's) and clamped.
    lut.rgb = clamp(mix(1.055 * pow(max(lut.rgb, 0.0), vec3(0.416667)) - 0.055, 12.92 * lut.rgb,
                        vec3(lessThanEqual(lut.rgb, vec3(0.0031308)))),
                    0.0, 1.0);
#endif
    FragColor = vec4(mix(lut.rgb, src.rgb, 1.0 - strength), src.a);
}
