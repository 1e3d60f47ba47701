#pragma once

#include <algorithm>
#include <cmath>

#include "face/face_shape_tables.h"
#include "face/face_shape_warp_builder.h"

namespace face_shape_test {

struct Motion {
    double x = 0.0;
    double y = 0.0;
};

// The fall-off of an entry: rises from its centre to a, full to b, fades to c.
inline double falloff(double d, double a, double b, double c) {
    double w = 0.0;
    if (d >= 0.0 && d <= a)
        w = d / a;
    else if (d <= b)
        w = 1.0;
    else if (d <= c)
        w = (d - c) / (b - c);
    return std::clamp(w, 0.0, 1.0);
}

// Double-precision model of the motion shader for one face: the displacement
// in frame pixels from the output pixel (px, py) to where the input is read.
// With mapOnly, the entries the remap draws itself are left out, as the map
// leaves them out.
inline Motion motionAt(const qel::video::FaceShapeWarpBuilder& builder, int face, double px, double py,
                       bool mapOnly = false) {
    using B = qel::video::FaceShapeWarpBuilder;
    const B::WarpEntries& e = builder.entries(face);
    const double pd = builder.pupilDistPixels(face);
    const double hx = builder.measure(face).hDir.x;
    const double hy = builder.measure(face).hDir.y;
    Motion m;
    for (int i = 0; i < e.count; ++i) {
        if (mapOnly && qel::video::isFaceShapeFinePart(e.part[i])) continue;
        const int kind = e.mode[i] / 1000 * 1000;
        const bool rotate = e.mode[i] % 10 != 0;
        const double rx = rotate ? hx : 1.0;
        const double ry = rotate ? hy : 0.0;
        const double cx = e.coord[2 * i];
        const double cy = e.coord[2 * i + 1];
        const double dx = (px - cx) * rx + (py - cy) * ry;
        const double dy = (py - cy) * rx - (px - cx) * ry;
        const double dist = std::hypot(dx * e.ratio[2 * i], dy * e.ratio[2 * i + 1]);
        const double w = falloff(dist / pd, e.factor[3 * i], e.factor[3 * i + 1], e.factor[3 * i + 2]);
        const double s = e.scale[i];
        if (kind == B::kModeLandmark) {
            m.x -= w * s * e.delta[2 * i];
            m.y -= w * s * e.delta[2 * i + 1];
        } else if (kind == B::kModeScale && dist > 0.5) {
            m.x += w * s * pd / dist * (px - cx);
            m.y += w * s * pd / dist * (py - cy);
        } else if (kind == B::kModeTranslate) {
            m.x += w * s * pd * e.delta[2 * i];
            m.y += w * s * pd * e.delta[2 * i + 1];
        }
    }
    return m;
}

}  // namespace face_shape_test
