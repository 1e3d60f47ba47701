#version 130
// The program is built from the text after the version line, behind a header
// that defines the macros below: MU_COUNT components drawn in one pass, each
// a call of component() with its type and blend mode as constants, in drawing
// order, in MU_COMPONENTS. The defaults only serve checking this file on its own.
#ifndef MU_COUNT
#define VARYING_IN in
#define TEXTURE_2D texture
#define FRAG_COLOR_DECLARATION out vec4 FragColor;
#define FRAG_COLOR FragColor
#define FBF_NONE 1
#define MU_COUNT 1
#define MU_COMPONENTS c = component(c, 15, 1, makeupTex0, 0, tc, mask, sharp);
#endif

precision mediump float;
VARYING_IN vec2 vTextureCoord;
uniform sampler2D genMaskTex;
uniform sampler2D regionMaskTex;
uniform sampler2D baseTex;
// One material a component: sampler arrays take only constant indices here.
uniform sampler2D makeupTex0;
uniform sampler2D makeupTex1;
uniform sampler2D makeupTex2;
uniform sampler2D makeupTex3;
uniform sampler2D makeupTex4;
uniform sampler2D makeupTex5;
uniform sampler2D makeupTex6;
uniform sampler2D makeupTex7;
uniform sampler2D makeupTex8;
uniform sampler2D makeupTex9;
uniform mat3 uTransformMatrix[MU_COUNT];
uniform vec4 uMakeupParams[MU_COUNT];
uniform float uReplaceColor[MU_COUNT];
uniform float uCustomFactor[MU_COUNT];
uniform vec4 uViewport[MU_COUNT];
uniform vec2 uMakeupTexSize[MU_COUNT];
// Where each component draws; the pass covers all of them.
uniform vec4 uRect[MU_COUNT];
uniform vec2 uFboSize;
FRAG_COLOR_DECLARATION

// Types and blend modes come as constants: the compiler keeps only the code
// of the components drawn.
bool isFace(int type) { return type == 1 || type == 2; }
bool isEyebrow(int type) { return type == 3 || type == 4; }
bool isEye(int type) { return (type >= 5 && type <= 8) || (type >= 11 && type <= 14); }
bool isLip(int type) { return type == 15; }
bool isPupil(int type) { return type == 9 || type == 10; }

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
    vec2 h = 0.5 / vec2(textureSize(regionMaskTex, 0));
    return 0.25 * (TEXTURE_2D(regionMaskTex, vTextureCoord + vec2(-h.x, -h.y)) +
                   TEXTURE_2D(regionMaskTex, vTextureCoord + vec2(h.x, -h.y)) +
                   TEXTURE_2D(regionMaskTex, vTextureCoord + vec2(-h.x, h.y)) +
                   TEXTURE_2D(regionMaskTex, vTextureCoord + vec2(h.x, h.y)));
}

vec4 makeupColour(int type, sampler2D tex, int slot, vec2 uv, vec4 mask, vec4 sharp, vec3 base) {
    if (!isFace(type) && !isEyebrow(type) && !isEye(type) && !isLip(type) && !isPupil(type)) return vec4(0.0);
    vec4 c = TEXTURE_2D(tex, uv);
    vec3 rgb = mix(c.rgb, clamp(uMakeupParams[slot].rgb, 0.0, 1.0), uReplaceColor[slot]);
    float weight = c.a * uCustomFactor[slot] * uMakeupParams[slot].a;
    if (isFace(type)) {
        weight *= mask.r * mask.g * (1.0 - mask.b);
    } else if (isEyebrow(type)) {
        // Thin brows lose half their density to the blur: inside them the mask
        // before the blur holds, the blur only feathers their edges.
        weight *= max(browArea(mask), browArea(sharp));
    } else if (isEye(type)) {
        weight *= 1.0 - eyeOpening(sharp);
    } else if (isPupil(type)) {
        weight *= eyeOpening(sharp);
    } else {
        weight *= mask.b * (1.0 - openMouth(sharp)) * (1.0 - teeth(base));
    }
    return vec4(rgb, weight);
}

vec4 blend(int mode, vec4 base, vec4 makeup) {
    if (mode == 1) return base * makeup;
    if (mode == 3) {
        vec3 low = 2.0 * base.rgb * makeup.rgb;
        vec3 high = 1.0 - 2.0 * (1.0 - base.rgb) * (1.0 - makeup.rgb);
        return vec4(mix(high, low, vec3(lessThan(base.rgb, vec3(0.5)))), 1.0);
    }
    if (mode == 12) {
        vec3 b = rgbToHsv(base.rgb);
        vec3 m = rgbToHsv(makeup.rgb);
        return vec4(hsvToRgb(vec3(b.x, b.y, m.z)), 1.0);
    }
    return makeup;
}

// A colour as the 8-bit target stores it: the components of one pass each
// see the picture below as their separate draws saw it.
vec4 asStored(vec4 c) { return floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5) / 255.0; }

// One component over the picture below it; outside its rectangle it leaves
// that picture as it is.
vec4 component(vec4 below, int type, int mode, sampler2D tex, int slot, vec2 tc, vec4 mask, vec4 sharp) {
    vec4 r = uRect[slot];
    float inside = step(r.x, tc.x) * step(r.y, tc.y) * (1.0 - step(r.x + r.z, tc.x)) * (1.0 - step(r.y + r.w, tc.y));
    vec3 q = uTransformMatrix[slot] * vec3(tc - uViewport[slot].xy, 1.0);
    // A point the transform sends to infinity takes no material.
    float finite = step(1e-6, abs(q.z));
    vec2 uv = clamp(q.xy / (finite > 0.0 ? q.z : 1.0) / uMakeupTexSize[slot], 0.0, 1.0);
    vec4 makeup = makeupColour(type, tex, slot, uv, mask, sharp, below.rgb);
    makeup.a *= finite * inside;
    return asStored(mix(below, blend(mode, below, makeup), makeup.a));
}

void main() {
    vec2 tc = vTextureCoord * uFboSize;
    vec4 c = TEXTURE_2D(baseTex, vTextureCoord);
    vec4 mask = TEXTURE_2D(genMaskTex, vTextureCoord);
    vec4 sharp = sharpMask();
    MU_COMPONENTS
    FRAG_COLOR = c;
}
