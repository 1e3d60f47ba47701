#version 130
// The program is built from the text after the version line, behind a header
// that defines the macros below and the component's MU_MAKEUP_TYPE and
// MU_BLEND_TYPE. The defaults only serve checking this file on its own.
#ifndef MU_MAKEUP_TYPE
#define VARYING_IN in
#define TEXTURE_2D texture
#define FRAG_COLOR_DECLARATION out vec4 FragColor;
#define FRAG_COLOR FragColor
#define FBF_NONE 1
#define MU_MAKEUP_TYPE 15
#define MU_BLEND_TYPE 1
#endif

precision mediump float;
VARYING_IN vec2 vTextureCoord;
uniform sampler2D genMaskTex;
uniform sampler2D regionMaskTex;
uniform sampler2D makeupTex;
uniform sampler2D baseTex;
uniform mat3 uTransformMatrix;
uniform vec4 uMakeupParams;
uniform float uReplaceColor;
uniform float uCustomFactor;
uniform vec4 uViewport;
uniform vec2 uMakeupTexSize;
uniform vec2 uFboSize;
FRAG_COLOR_DECLARATION

#define MU_IS_FACE (MU_MAKEUP_TYPE == 1 || MU_MAKEUP_TYPE == 2)
#define MU_IS_EYEBROW (MU_MAKEUP_TYPE == 3 || MU_MAKEUP_TYPE == 4)
#define MU_IS_EYE ((MU_MAKEUP_TYPE >= 5 && MU_MAKEUP_TYPE <= 8) || (MU_MAKEUP_TYPE >= 11 && MU_MAKEUP_TYPE <= 14))
#define MU_IS_LIP (MU_MAKEUP_TYPE == 15)
#define MU_IS_PUPIL (MU_MAKEUP_TYPE == 9 || MU_MAKEUP_TYPE == 10)

vec3 rgbToHsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}

vec3 hsvToRgb(vec3 c) {
    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}

// The blurred mask softens the outer edges of a region. Its holes (the eye
// openings, the open mouth) come from the unblurred mask: blurred, they are
// narrower than the blur and would take the colour of the rim around them.
float eyeOpening(vec4 sharp) { return sharp.r * (1.0 - sharp.g) * (1.0 - sharp.b); }
float browArea(vec4 m) { return m.g * (1.0 - m.r) * (1.0 - m.b); }
// Bright, nearly grey pixels: teeth where the inner lip points miss the
// mouth's edge on a wide smile. Lips are darker or more saturated.
float teeth(vec3 c) {
    float hi = max(max(c.r, c.g), c.b);
    float sat = (hi - min(min(c.r, c.g), c.b)) / (hi + 1e-5);
    return smoothstep(0.5, 0.65, hi) * (1.0 - smoothstep(0.17, 0.3, sat));
}
float openMouth(vec4 sharp) { return sharp.a * (1.0 - max(max(sharp.r, sharp.g), sharp.b)); }

// Four bilinear taps half a texel apart: the mask is drawn without
// anti-aliasing at reduced size, and its steps would show at full size.
vec4 sharpMask() {
#if MU_IS_EYEBROW || MU_IS_EYE || MU_IS_LIP || MU_IS_PUPIL
    vec2 h = 0.5 / vec2(textureSize(regionMaskTex, 0));
    return 0.25 * (TEXTURE_2D(regionMaskTex, vTextureCoord + vec2(-h.x, -h.y)) +
                   TEXTURE_2D(regionMaskTex, vTextureCoord + vec2(h.x, -h.y)) +
                   TEXTURE_2D(regionMaskTex, vTextureCoord + vec2(-h.x, h.y)) +
                   TEXTURE_2D(regionMaskTex, vTextureCoord + vec2(h.x, h.y)));
#else
    return vec4(0.0);
#endif
}

vec4 makeupColour(vec2 uv, vec4 mask, vec4 sharp, vec3 base) {
#if MU_IS_FACE || MU_IS_EYEBROW || MU_IS_EYE || MU_IS_LIP || MU_IS_PUPIL
    vec4 c = TEXTURE_2D(makeupTex, uv);
    vec3 rgb = mix(c.rgb, clamp(uMakeupParams.rgb, 0.0, 1.0), uReplaceColor);
    float weight = c.a * uCustomFactor * uMakeupParams.a;
#if MU_IS_FACE
    weight *= mask.r * mask.g * (1.0 - mask.b);
#elif MU_IS_EYEBROW
    // Thin brows lose half their density to the blur: inside them the mask
    // before the blur holds, the blur only feathers their edges.
    weight *= max(browArea(mask), browArea(sharp));
#elif MU_IS_EYE
    weight *= 1.0 - eyeOpening(sharp);
#elif MU_IS_PUPIL
    weight *= eyeOpening(sharp);
#else
    weight *= mask.b * (1.0 - openMouth(sharp)) * (1.0 - teeth(base));
#endif
    return vec4(rgb, weight);
#else
    return vec4(0.0);
#endif
}

vec4 blend(vec4 base, vec4 makeup) {
#if MU_BLEND_TYPE == 1
    return base * makeup;
#elif MU_BLEND_TYPE == 3
    vec3 low = 2.0 * base.rgb * makeup.rgb;
    vec3 high = 1.0 - 2.0 * (1.0 - base.rgb) * (1.0 - makeup.rgb);
    return vec4(mix(high, low, vec3(lessThan(base.rgb, vec3(0.5)))), 1.0);
#elif MU_BLEND_TYPE == 12
    vec3 b = rgbToHsv(base.rgb);
    vec3 m = rgbToHsv(makeup.rgb);
    return vec4(hsvToRgb(vec3(b.x, b.y, m.z)), 1.0);
#else
    return makeup;
#endif
}

void main() {
    vec2 tc = vTextureCoord * uFboSize;
    vec4 base = TEXTURE_2D(baseTex, vTextureCoord);
    vec3 q = uTransformMatrix * vec3(tc - uViewport.xy, 1.0);
    // A point the transform sends to infinity takes no material.
    float finite = step(1e-6, abs(q.z));
    vec2 uv = clamp(q.xy / (finite > 0.0 ? q.z : 1.0) / uMakeupTexSize, 0.0, 1.0);
    vec4 makeup = makeupColour(uv, TEXTURE_2D(genMaskTex, vTextureCoord), sharpMask(), base.rgb);
    makeup.a *= finite;
    FRAG_COLOR = mix(base, blend(base, makeup), makeup.a);
}
