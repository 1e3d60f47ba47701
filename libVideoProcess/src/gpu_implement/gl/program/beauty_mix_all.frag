#version 130
precision mediump float;
// The final retouch: edge-aware smoothing of skin with sharpening, face-detail
// retouches driven by the face mask, contrast and the colour table. Sharpening,
// contrast and the colour table act in proportion to the skin weight of the
// face template, the brightness change to the face and skin area: outside
// them the frame stays as it came. (The template's soft edge, not the face
// mask's hard one, so that a strong tone change leaves no seam.)
// Built with BUILD_COLOUR_TABLE it instead draws the one colour table the
// retouch reads: ruddiness then whitening at their degrees, on a 512 x 512
// target of 8 x 8 tiles of 64 x 64.
in vec2 vTextureCoord;
uniform float texelWidthOffset;
uniform float texelHeightOffset;
uniform sampler2D srcImageTex;    // the input frame
uniform sampler2D blurImageTex;   // blurred frame, blurred detail measure in alpha (reduced size)
#ifdef BUILD_COLOUR_TABLE
uniform sampler2D whitenImageTex;
uniform sampler2D ruddyImageTex;
#endif
// 3D tables: one trilinear fetch where tiles of a 2D image take two and a mix.
uniform sampler3D colourTableTex; // ruddiness then whitening, one 64-step table
uniform sampler3D contrastTex;    // 17 steps: the stronger table for contrast above 0, the flatter below
uniform sampler2D mask;           // face-region mask
uniform sampler3D toothImageTex;  // 16 steps
uniform sampler2D specMask;       // face template: skin in alpha, nasolabial bands in red
uniform mat3 tran_matrix;         // frame pixel -> template pixel
uniform vec2 wh;
uniform vec2 mask_wh;
uniform lowp float fb_enable;
uniform lowp float blurAlpha;
uniform lowp float sharpen;
uniform lowp float whiteDegree;
uniform lowp float ruddyDegree;
uniform lowp float contrast;
uniform lowp float bright_factor;
uniform lowp float auto_sharpen;
uniform lowp float brighten_eye;
uniform lowp float eye_pouch;
uniform lowp float nasolabial_fold;
uniform lowp float whiten_teeth;
uniform lowp float enableDebugMask;
uniform lowp int enableLut;
uniform vec4 frequencyRangeValue;
uniform vec4 frequencyRangeBlur;
out vec4 FragColor;

const float theta = 0.1;
const float threshold_L = 0.039216;
const float threshold_M = 0.078431;
const float e = 1.0e-10;

float skinColor = 0.0;

// Forms of this source: WHOLE_TEXELS fetches the input frame where its taps lie
// on texel centres (input at the output's size, whole-texel steps).
// WITHOUT_FACE_DETAIL_TAPS, WITHOUT_LIFTS, WITHOUT_CONTRAST and
// WITHOUT_BRIGHTNESS leave out the eye and teeth, the pouch and fold, the
// contrast and the brightness steps for draws whose strengths make them pass
// the colour through unchanged; software renderers run every branch, taken or not.
#ifdef WHOLE_TEXELS
vec4 srcTap(vec2 coord, ivec2 direction) {
    ivec2 size = textureSize(srcImageTex, 0);
    ivec2 step = ivec2(floor(vec2(texelWidthOffset, texelHeightOffset) * vec2(size) + 0.5));
    return texelFetch(srcImageTex, clamp(ivec2(gl_FragCoord.xy) + direction * step, ivec2(0), size - 1), 0);
}
#else
vec4 srcTap(vec2 coord, ivec2 direction) {
    return texture(srcImageTex, coord);
}
#endif

vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 hsv2rgb(vec3 c) {
    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}

// A table of qSize steps per axis laid out as qCount x qCount tiles.
vec2 lutTilePosition(float n, float qCount, float pixelSize, vec4 color) {
    float row = floor(n / qCount);
    float column = n - row * qCount;
    float span = 1.0 / qCount - 1.0 / pixelSize;
    return vec2(column / qCount + 0.5 / pixelSize + span * color.r, row / qCount + 0.5 / pixelSize + span * color.g);
}

vec4 shader_lut_mix_inner(vec4 color, sampler2D table, float qSize, float qCount) {
    float pixelSize = qSize * qCount;
    float blue = color.b * (qSize - 1.0);
    vec4 low = texture(table, lutTilePosition(floor(blue), qCount, pixelSize, color));
    vec4 high = texture(table, lutTilePosition(ceil(blue), qCount, pixelSize, color));
    return mix(low, high, fract(blue));
}

// 0 and 1 on the centres of the edge texels.
vec4 volumeLookup(sampler3D table, vec4 color, float steps) {
    return texture(table, color.rgb * ((steps - 1.0) / steps) + 0.5 / steps);
}

vec4 shader_lut_mix(vec4 color, sampler2D table, float amount) {
    return mix(color, vec4(shader_lut_mix_inner(color, table, 64.0, 8.0).rgb, color.a), amount);
}

#ifdef BUILD_COLOUR_TABLE
void main() {
    // The grid colour of this texel, as the lookup addresses it.
    vec2 texel = floor(gl_FragCoord.xy);
    vec2 tile = floor(texel / 64.0);
    vec4 c = vec4((texel - tile * 64.0) / 63.0, (tile.y * 8.0 + tile.x) / 63.0, 1.0);
    c = shader_lut_mix(c, ruddyImageTex, ruddyDegree);
    FragColor = shader_lut_mix(c, whitenImageTex, whiteDegree);
}
#else

vec4 shader_soften_mix(vec4 inColor, float maskValue) {
    // The detail measure comes blurred both ways at the blur size.
    vec4 pre = texture(blurImageTex, vTextureCoord);
    vec3 mean = pre.rgb;
    // No smoothing where red is 0.2 or less, full weight from 0.45 on.
    float p = clamp((min(inColor.r, mean.r - 0.1) - 0.2) * 4.0, 0.0, 1.0);
    float k = (1.0 - pre.a / (pre.a + theta)) * p * blurAlpha;
    if (k > 1.0 - frequencyRangeValue.x) {
        k *= frequencyRangeBlur.x;
    } else if (k > 1.0 - frequencyRangeValue.y) {
        k *= frequencyRangeBlur.y;
    } else if (k > 1.0 - frequencyRangeValue.z) {
        k *= frequencyRangeBlur.z;
    } else {
        k *= frequencyRangeBlur.w;
    }
    k = clamp(k * skinColor, 0.0, 1.0);
    vec3 smoothed = mix(mix(inColor.rgb, mean, k), mix(inColor.rgb, mean, k * maskValue), fb_enable);

    vec2 t = vec2(texelWidthOffset, texelHeightOffset);
    float s = (srcTap(vTextureCoord + vec2(1.0, 1.0) * t, ivec2(1, 1)).g +
               srcTap(vTextureCoord + vec2(1.0, -1.0) * t, ivec2(1, -1)).g +
               srcTap(vTextureCoord + vec2(-1.0, -1.0) * t, ivec2(-1, -1)).g +
               srcTap(vTextureCoord + vec2(-1.0, 1.0) * t, ivec2(-1, 1)).g) * 0.25;
    float autoAmount = max(sharpen, 0.3 + 0.4 * blurAlpha * blurAlpha);
    float amount = mix(sharpen, max(sharpen, autoAmount), auto_sharpen);
    float diff = inColor.g - s;
    if (diff < threshold_L) {
        amount = amount < 0.4 ? 0.5 * amount * (1.0 - skinColor) : 0.5 * amount;
    } else if (diff <= threshold_M) {
        amount *= 0.75;
    }
    amount *= skinColor;
    float hPass = inColor.g - s + 0.5;
    vec3 t2 = 2.0 * hPass + smoothed - 1.0;
    vec3 sharp = hPass >= 0.5 ? min(t2, vec3(1.0)) : max(t2, vec3(0.0));
    return vec4(mix(smoothed, sharp, amount), 1.0);
}

vec3 shader_brighten_eye(vec4 inColor, vec4 m) {
    vec3 sum = vec3(0.0);
    for (int a = -2; a <= 2; ++a) {
        for (int b = -2; b <= 2; ++b) {
            sum += texture(srcImageTex, vTextureCoord + float(a) * vec2(0.00208, 0.0) + float(b) * vec2(0.0, 0.00134)).rgb;
        }
    }
    sum *= 0.04;
    sum = clamp(sum + (inColor.rgb - sum) * 3.0, 0.0, 1.0);
    sum = max(inColor.rgb, sum);
    float intensity = m.b * (m.r <= 0.05 ? 1.0 : 0.0) * (m.a <= 0.05 ? 1.0 : 0.0) * brighten_eye;
    return mix(inColor.rgb, sum, intensity * 0.8);
}

vec3 lifted(vec4 inColor, vec4 orig, vec4 blurred) {
    vec3 d = clamp((blurred.rgb - orig.rgb) * 1.4 + 0.05 * blurred.rgb, 0.0, 0.3);
    return min(inColor.rgb + d, vec3(1.0));
}

vec3 shader_eye_pouch(vec4 inColor, vec4 orig, vec4 blurred, vec4 m) {
    float intensity = smoothstep(0.0, 1.0, m.g) * m.a * eye_pouch;
    return mix(inColor.rgb, lifted(inColor, orig, blurred), intensity);
}

vec3 shader_nasolabial_fold(vec4 inColor, vec4 orig, vec4 blurred, vec4 t) {
    float base = t.r * t.a * nasolabial_fold;
    float cap = mix(1.0, 1.5 - blurAlpha, smoothstep(0.4, 0.6, blurAlpha));
    return mix(inColor.rgb, lifted(inColor, orig, blurred), min(base, cap) * 0.9);
}

vec4 shader_whiten_teeth(vec4 inColor, vec4 m) {
    float intensity = max(m.r, m.b) * (m.a <= 0.05 ? 1.0 : 0.0) * whiten_teeth;
    return mix(inColor, volumeLookup(toothImageTex, inColor, 16.0), intensity);
}

vec4 getSpecMaskColor(vec2 tc) {
    vec3 position = tran_matrix * vec3(tc * wh, 1.0);
    return texture(specMask, position.xy / mask_wh);
}

vec4 shader_contrast_mix(vec4 c, float area) {
#ifndef WITHOUT_CONTRAST
    if (contrast != 0.0) {
        c = mix(c, vec4(volumeLookup(contrastTex, c, 17.0).rgb, c.a), 0.36 * abs(contrast) * skinColor);
    }
#endif
#ifndef WITHOUT_BRIGHTNESS
    if (abs(bright_factor) > 0.001) {
        vec3 hsv = rgb2hsv(c.rgb);
        hsv.z = (hsv.z - 0.5) * (1.0 + bright_factor * contrast) + 0.5;
        c = vec4(mix(c.rgb, clamp(hsv2rgb(hsv), 0.0, 1.0), area), c.a);
    }
#endif
    return c;
}

void main() {
    vec4 orig = srcTap(vTextureCoord, ivec2(0));
    vec4 m = mix(vec4(1.0), texture(mask, vTextureCoord), fb_enable);
    float maskValue = m.a;
    vec4 t = getSpecMaskColor(vTextureCoord);
    skinColor = t.a;
    maskValue = clamp(max(maskValue, t.a), 0.0, 1.0);
    // The grey parts of the face mask (brows, eyes not brightened) stay out of the smoothing.
    if (all(greaterThan(m.rgb, vec3(0.01))) && all(lessThan(m.rgb, vec3(0.1)))) maskValue = m.a;

    vec4 c = shader_soften_mix(orig, maskValue);
    vec4 blurred = c;
#ifndef WITHOUT_FACE_DETAIL_TAPS
    if (m.b > 0.005 && m.r < 0.005 && brighten_eye > 0.01) c.rgb = shader_brighten_eye(orig, m);
#endif
#ifndef WITHOUT_LIFTS
    if (m.g > 0.005 && m.b < 0.005 && eye_pouch > 0.01) c.rgb = shader_eye_pouch(c, orig, blurred, m);
    if (t.r > 0.05 && nasolabial_fold > 0.01) c.rgb = shader_nasolabial_fold(c, orig, blurred, t);
#endif
#ifndef WITHOUT_FACE_DETAIL_TAPS
    if (m.r > 0.35 && m.r < 0.45 && m.b > 0.35 && m.b < 0.45 && m.g < 0.05 && whiten_teeth > 0.01) {
        c = shader_whiten_teeth(c, m);
    }
#endif
    float area = mix(skinColor, max(skinColor, maskValue), fb_enable);
    c = shader_contrast_mix(c, area);
    if (enableLut > 0 && ruddyDegree + whiteDegree > 0.0) {
        c = mix(c, vec4(volumeLookup(colourTableTex, c, 64.0).rgb, c.a), skinColor);
    }
    if (enableDebugMask > 0.5) {
        bool masked = m.a > 0.1 || t.a > 0.1;
        vec3 shown = !masked ? c.rgb : (t.r > 0.001 ? 1.0 - t.rgb : 1.0 - m.rgb);
        FragColor = vec4(shown, 1.0);
    } else {
        FragColor = c;
    }
}
#endif
