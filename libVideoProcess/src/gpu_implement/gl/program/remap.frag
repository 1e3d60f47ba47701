#version 130
precision highp float;
// Draws the input through the motion map (mode 1) or unchanged (mode 0),
// cropping edgeCrop off every edge. COPY_ONLY leaves the map out; ZERO_MOTION
// reads, for every pixel, the one texel zeroTexel, where the map holds no
// displacement (its encoding's zero, a small step off on each axis), as the
// map gives outside its reach, for a fetch in place of four.
in vec2 vTexCoord;
uniform int uWidth;
uniform int uHeight;
uniform int mode;
uniform float edgeCrop;
uniform sampler2D inputTex;
uniform sampler2D mapTex;
#ifdef ZERO_MOTION
uniform vec2 zeroTexel;
#endif
#ifdef FINE_ENTRIES
// Scale entries evaluated here at full resolution (see the motion shader);
// this variant is drawn only over the rectangle they reach.
#define MAX_FINE 8
uniform int fineCount;
uniform vec2 fineCoord[MAX_FINE];
uniform vec2 fineRatio[MAX_FINE];
uniform vec3 fineFactor[MAX_FINE];
uniform float fineScale[MAX_FINE];
uniform float finePupil[MAX_FINE];
uniform vec2 fineDir[MAX_FINE];
uniform float fineReach2[MAX_FINE];  // squared pixel distance beyond which an entry moves nothing
// The frame-pixel rectangle (x0, y0, x1, y1) outside which no entry reaches.
uniform vec4 fineBox;
#endif
out vec4 FragColor;

// The displacement of one map texel. Its two bytes per axis are joined before
// any interpolation: a renderer that filters 8-bit textures at 8-bit
// precision rounds the high byte, a step of 2 pixels at every texel boundary.
vec2 texelMotion(ivec2 p) {
    vec4 m = texelFetch(mapTex, p, 0);
    return vec2(2.0 * (m.r * 255.0 + m.g) - 255.0, 2.0 * (m.b * 255.0 + m.a) - 255.0);
}

// Bilinear with clamped edges, on the joined texels.
vec2 motionAt(vec2 coord) {
    ivec2 size = textureSize(mapTex, 0);
    vec2 p = coord * vec2(size) - 0.5;
    vec2 f = p - floor(p);
    ivec2 p0 = ivec2(floor(p));
    ivec2 lo = clamp(p0, ivec2(0), size - 1);
    ivec2 hi = clamp(p0 + 1, ivec2(0), size - 1);
    vec2 top = mix(texelMotion(lo), texelMotion(ivec2(hi.x, lo.y)), f.x);
    vec2 bottom = mix(texelMotion(ivec2(lo.x, hi.y)), texelMotion(hi), f.x);
    return mix(top, bottom, f.y);
}

#ifdef FINE_ENTRIES
// The motion shader's fall-off: rises to f.x, 1 to f.y, 0 at f.z.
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

// The motion shader's scale entries, distances in the face's own axes.
vec2 fineMotion(vec2 pixel) {
    vec2 m = vec2(0.0);
    // A count of 0 outside the box ends the loop at once, also on renderers
    // that run both sides of a branch and only stop a loop no pixel is in.
    bool outside = any(lessThan(pixel, fineBox.xy)) || any(greaterThan(pixel, fineBox.zw));
    int count = outside ? 0 : fineCount;
    for (int i = 0; i < MAX_FINE; ++i) {
        if (i >= count) break;
        vec2 d = pixel - fineCoord[i];
        if (dot(d, d) > fineReach2[i]) continue;
        vec2 r = fineDir[i];
        float dist = length(vec2(d.x * r.x + d.y * r.y, d.y * r.x - d.x * r.y) * fineRatio[i]);
        if (dist > 0.5) m += (falloff(dist / finePupil[i], fineFactor[i]) * fineScale[i] / dist) * d;
    }
    return m;
}
#endif

void main() {
    // The crop first: the map's entries sit at the landmarks, in the input's
    // pixels, so the displacement is looked up where the input is read.
    // Looked up at the output pixel, the warp sat up to 3 % of the frame off
    // the face (10 pixels below the eyes of a centred face at 720p).
    vec2 uv = edgeCrop + vTexCoord * (1.0 - 2.0 * edgeCrop);
#ifndef COPY_ONLY
    if (mode == 1) {
        vec2 size = vec2(float(uWidth), float(uHeight));
#ifdef ZERO_MOTION
        vec2 motion = texelMotion(ivec2(zeroTexel));
#else
        vec2 motion = motionAt(uv);
#endif
#ifdef FINE_ENTRIES
        motion += fineMotion(uv * size);
#endif
        uv += motion / size;
    }
#endif
    FragColor = texture(inputTex, uv);
}
