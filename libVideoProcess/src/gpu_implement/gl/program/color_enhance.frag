#version 130
precision mediump float;

in vec2 vTextureCoord;
uniform sampler2D srcImageTex;
uniform sampler2D skinLutTex;
uniform float colorStep;
uniform float suppressCoef;
uniform float a;
uniform float uniformThreshold;
uniform float gamma;
uniform float maxRange;
out vec4 FragColor;

// WHOLE_TEXELS reads the input at its texel for an output of its size;
// COLOUR_TABLE reads no input and draws the curve's table instead: the colour
// of each texel of a TABLE_STEPS-step table, tiles of TABLE_STEPS squared,
// TABLE_TILES_X a row, blue picking the tile row by row, red along x and
// green along y within it (the LUT filter program's layout).
#ifdef COLOUR_TABLE
vec3 source() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    ivec2 tile = texel / TABLE_STEPS;
    return vec3(vec2(texel - tile * TABLE_STEPS), float(tile.y * TABLE_TILES_X + tile.x)) / float(TABLE_STEPS - 1);
}
#elif defined(WHOLE_TEXELS)
vec3 source() {
    return texelFetch(srcImageTex, ivec2(gl_FragCoord.xy), 0).rgb;
}
#else
vec3 source() {
    return texture(srcImageTex, vTextureCoord).rgb;
}
#endif

// Skin probability from the red channel of the 64-step table (8 x 8 tiles).
float skinWeight(vec3 rgb) {
    float blue = rgb.b * 63.0;
    float lowSlice = floor(blue);
    float highSlice = ceil(blue);
    vec2 lowTile = vec2(lowSlice - 8.0 * floor(lowSlice * 0.125), floor(lowSlice * 0.125));
    vec2 highTile = vec2(highSlice - 8.0 * floor(highSlice * 0.125), floor(highSlice * 0.125));
    vec2 inTile = 0.0009766 + 0.123047 * rgb.rg;
    float low = texture(skinLutTex, lowTile * 0.125 + inTile).r;
    float high = texture(skinLutTex, highTile * 0.125 + inTile).r;
    return mix(low, high, fract(blue));
}

vec3 rgb2lab(vec3 c) {
    vec3 linear = mix(pow(c * 0.947867 + 0.052133, vec3(2.4)), c * 0.077399, vec3(lessThanEqual(c, vec3(0.04045))));
    vec3 xyz = 100.0 * vec3(dot(vec3(0.4124, 0.3576, 0.1805), linear), dot(vec3(0.2126, 0.7152, 0.0722), linear),
                            dot(vec3(0.0193, 0.1192, 0.9505), linear));
    vec3 n = xyz * vec3(0.010521, 0.01, 0.009184);
    vec3 f = mix(pow(n, vec3(0.333333)), 7.787 * n + 0.137931, vec3(lessThanEqual(n, vec3(0.008856))));
    float L = 116.0 * f.y - 16.0;
    float A = 500.0 * (f.x - f.y);
    float B = 200.0 * (f.y - f.z);
    return vec3(L * 0.01, 0.5 + 0.003937 * A, 0.5 + 0.003937 * B);
}

// Linear light, before the encoding and its clamp.
vec3 lab2linear(vec3 lab) {
    float L = 100.0 * lab.x;
    float A = 254.0 * lab.y - 127.0;
    float B = 254.0 * lab.z - 127.0;
    vec3 f;
    f.y = 0.008621 * L + 0.137931;
    f.x = 0.002 * A + f.y;
    f.z = f.y - 0.005 * B;
    vec3 xyz = vec3(95.047, 100.0, 108.883) * mix(f * f * f, f * 0.128419 - 0.017713, vec3(lessThanEqual(f, vec3(0.206897))));
    vec3 v = xyz * 0.01;
    vec3 rgb = vec3(dot(vec3(3.2406, -1.5372, -0.4986), v), dot(vec3(-0.9689, 1.8758, 0.0415), v),
                    dot(vec3(0.0557, -0.2040, 1.0570), v));
    return rgb;
}

vec3 encode(vec3 rgb) {
    vec3 encoded = mix(1.055 * pow(max(rgb, 0.0), vec3(0.416667)) - 0.055, 12.92 * rgb,
                       vec3(lessThanEqual(rgb, vec3(0.0031308))));
    return clamp(encoded, 0.0, 1.0);
}

void main() {
    vec3 rgb = source();
    float skin = skinWeight(rgb);
    vec3 lab = clamp(rgb2lab(rgb), 0.0, 1.0);
    vec2 ab = lab.yz * 255.0 - 128.0;
    float chroma = length(ab);

    float u = clamp(chroma / maxRange, 0.0, 1.0);
    float delta = u <= uniformThreshold ? a * pow(u, gamma) : (1.0 - u) * u;
    float newChroma = chroma + delta * colorStep * (1.0 - skin * suppressCoef);

    // The new chroma, limited so that neither component passes 127 in
    // magnitude and never below 0: a lowered chroma ends at grey, it does not
    // flip the hue. A zero component or chroma divides by nothing.
    float scale = 1.0;
    if (chroma > 0.0) {
        vec2 limit = 127.0 / max(abs(ab), vec2(1e-6));
        scale = clamp(newChroma / chroma, 0.0, min(limit.x, limit.y));
    }
    ab *= scale;
    lab.yz = clamp(0.003922 * ab + 0.501961, 0.0, 1.0);
#ifdef COLOUR_TABLE
    // In linear light, where the curve is smooth enough to interpolate between
    // the table's steps: the reader encodes and clamps per pixel.
    FragColor = vec4(lab2linear(lab), 1.0);
#else
    FragColor = vec4(encode(lab2linear(lab)), 1.0);
#endif
}
