#version 130
precision highp float;
// Writes the displacement, in frame pixels, from an output pixel to where the
// remap reads the input; adds it to the previous pass's map when uFirst > 0.
#define MOTION_LM 1000
#define MOTION_SCALE 2000
#define MOTION_TRANSLATE 3000
#define MAX_ENTRIES 90
in vec2 vTexCoord;
uniform int uWidth;
uniform int uHeight;
uniform int uFirst;
uniform int lmCount;
uniform int lmMode[MAX_ENTRIES];
uniform vec2 lmCoord[MAX_ENTRIES];
uniform vec2 lmDelta[MAX_ENTRIES];
uniform float lmScale[MAX_ENTRIES];
uniform vec2 lmRatio[MAX_ENTRIES];
uniform vec3 lmFactor[MAX_ENTRIES];
uniform float pupilDist;
uniform vec2 hDir;
// The frame-pixel box (x0, y0, x1, y1) outside which no entry moves anything.
uniform vec4 faceBox;
uniform sampler2D motionTex;
out vec4 FragColor;

// Rises from the centre to f.x, stays 1 to f.y, fades to 0 at f.z. Each
// division only runs inside its own range, where its divisor is not zero.
float falloff(float d, vec3 f) {
    float w = 0.0;
    if (d <= f.x) {
        w = d / f.x;
    } else if (d <= f.y) {
        w = 1.0;
    } else if (d <= f.z) {
        w = (d - f.z) / (f.y - f.z);
    }
    return clamp(w, 0.0, 1.0);
}

vec2 rotated(vec2 q, vec2 rot) { return vec2(q.x * rot.x + q.y * rot.y, q.y * rot.x - q.x * rot.y); }

void main() {
    vec2 result = vec2(0.0);
    if (uFirst > 0) {
        vec4 c = texture(motionTex, vTexCoord);
        result = vec2(2.0 * (c.r * 255.0 + c.g) - 255.0, 2.0 * (c.b * 255.0 + c.a) - 255.0);
    }
    vec2 pixel = vTexCoord * vec2(float(uWidth), float(uHeight));
    // A count of 0 outside the box ends the loop at once, also on renderers
    // that run both sides of a branch and only stop a loop no texel is in.
    bool outside = any(lessThan(pixel, faceBox.xy)) || any(greaterThan(pixel, faceBox.zw));
    int count = outside ? 0 : lmCount;
    for (int i = 0; i < MAX_ENTRIES; ++i) {
        if (i >= count) break;
        int kind = (lmMode[i] / 1000) * 1000;
        vec2 rot = (lmMode[i] % 10) == 0 ? vec2(1.0, 0.0) : hDir;
        float dist = length((rotated(pixel, rot) - rotated(lmCoord[i], rot)) * lmRatio[i]);
        float weight = falloff(dist / pupilDist, lmFactor[i]);
        if (kind == MOTION_LM) {
            result -= (weight * lmScale[i]) * lmDelta[i];
        } else if (kind == MOTION_SCALE) {
            if (dist > 0.5) result += (weight * lmScale[i] * pupilDist / dist) * (pixel - lmCoord[i]);
        } else if (kind == MOTION_TRANSLATE) {
            result += (weight * lmScale[i] * pupilDist) * lmDelta[i];
        }
    }
    // Two bytes per axis: -255..255 pixels in steps of 2/255.
    vec2 v = (result + 255.0) * 0.5;
    FragColor = vec4(floor(v.x), fract(v.x) * 255.0, floor(v.y), fract(v.y) * 255.0) / 255.0;
}
