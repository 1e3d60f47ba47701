/*
 * Builds vertex tables for a face mask from 106 landmarks: feature strips with a forehead arc,
 * half rings under the eyes and a strip for an open mouth. updateLandmarks hands each face to
 * buildMesh, which works in pixels, converts through toClip and writes into the fixed arrays of
 * one slot. The slot accessors, builtFlags and clipBounds then read those arrays, with faceCount
 * telling how many slots count. Set width, height and requestFlags before updateLandmarks, since
 * they are read only while building.
 */
#include "face/face_mask_mesh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qel::video {
namespace {

constexpr size_t kPoints = 106;
// Pixel lengths below this count as zero, which keeps them out of the divisions below.
constexpr float kMinLength = 1e-3f;

// Face strips in vertex order; the arc and the contour ends follow them.
constexpr int kFaceIndices[] = {
    0,  32, 1,  31,  2,  30,  3,  29,  4,  28,  5,  27, 6,  26, 7,  25, 8,
    24, 9,  23, 10,  22, 11,  21, 12,  20, 13,  19, 14, 18, 15, 17, 16,  // jaw contour, 0..32
    33, 34, 41, 35,  40, 36,  39, 37,  38,                               // left brow, 33..41
    42, 50, 43, 49,  44, 48,  45, 47,  46,                               // right brow, 42..50
    51, 55, 65, 56,  64, 57,  63, 58,  62, 59,  61, 60,                  // nose, 51..62
    66, 67, 73, 68,  72, 69,  71, 70,                                    // left eye, 63..70
    75, 76, 82, 77,  81, 78,  80, 79,                                    // right eye, 71..78
    84, 85, 95, 86,  94, 87,  93, 88,  92, 89,  91, 90,                  // upper lip, 79..90
    84, 96, 95, 103, 94, 102, 93, 101, 92, 100, 91, 90,                  // lower lip, 91..102
};
constexpr size_t kArcPoints = 15;
// 103 indices, 15 arc points (the top and seven pairs) and the 2 contour ends make 120; a changed
// index list has to keep this sum.
static_assert(std::size(kFaceIndices) + kArcPoints + 2 == FaceMaskMesh::kFaceVertices);

// Five lid points give a ring of 2 * 5 + 1 = 11 vertices, so two eyes fill kEyePouchVertices
// exactly.
constexpr int kLeftPouch[] = {66, 73, 72, 71, 70};
constexpr int kRightPouch[] = {75, 82, 81, 80, 79};
constexpr int kTeethIndices[] = {96, 97, 103, 98, 102, 99, 101, 100};
constexpr float kTeethRatio = 0.4f;
// The inner lips must open to a quarter of the outer lips' height.
constexpr float kMinMouthOpening = 0.25f;

float distance(FaceMaskMesh::Point a, FaceMaskMesh::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

void put(std::span<float> table, size_t vertex, FaceMaskMesh::Point p, float ratio) {
    table[vertex * FaceMaskMesh::kFloatsPerVertex] = p.x;
    table[vertex * FaceMaskMesh::kFloatsPerVertex + 1] = p.y;
    table[vertex * FaceMaskMesh::kFloatsPerVertex + 2] = ratio;
}

}  // namespace

// Needs a nonzero width and height, which updateLandmarks checks. At width 640 a pixel x of 480
// becomes 2 * 480 / 640 - 1 = 0.5.
FaceMaskMesh::Point FaceMaskMesh::toClip(Point p) const {
    return {2.0f * p.x / static_cast<float>(width) - 1.0f, 2.0f * p.y / static_cast<float>(height) - 1.0f};
}

void FaceMaskMesh::updateLandmarks(std::span<const Point2f> face0, std::span<const Point2f> face1) {
    faceCount = 0;
    if (width == 0 || height == 0) return;
    for (const std::span<const Point2f> face : {face0, face1}) {
        // The slot number advances only after a successful build, so built faces stay packed from
        // slot 0: if face0 is skipped, face1 takes slot 0.
        if (!face.empty() && buildMesh(face, faceCount)) ++faceCount;
    }
}

int FaceMaskMesh::builtFlags() const {
    int flags = 0;
    for (size_t slot = 0; slot < faceCount; ++slot) flags |= flags_[slot];
    return flags;
}

std::array<float, 4> FaceMaskMesh::clipBounds() const {
    // The box starts inside out, so the first vertex within clip space sets both ends, and no face
    // leaves max below min.
    std::array<float, 4> box = {1.0f, 1.0f, -1.0f, -1.0f};
    for (size_t slot = 0; slot < faceCount && slot < kSlots; ++slot) {
        for (const std::span<const float> part : {faceSlot(slot), eyePouchSlot(slot), teethSlot(slot)}) {
            for (size_t i = 0; i + 1 < part.size(); i += kFloatsPerVertex) {
                box[0] = std::min(box[0], part[i]);
                box[1] = std::min(box[1], part[i + 1]);
                box[2] = std::max(box[2], part[i]);
                box[3] = std::max(box[3], part[i + 1]);
            }
        }
    }
    return box;
}

// The slot must be below kSlots, as subspan does not check its range. Slot 1 starts at float 360
// and is 360 floats long. The two accessors below follow the same rule.
std::span<const float> FaceMaskMesh::faceSlot(size_t slot) const {
    constexpr size_t n = kFaceVertices * kFloatsPerVertex;
    return std::span<const float>(faceVertices_).subspan(slot * n, n);
}

std::span<const float> FaceMaskMesh::eyePouchSlot(size_t slot) const {
    constexpr size_t n = kEyePouchVertices * kFloatsPerVertex;
    return std::span<const float>(eyePouchVertices_).subspan(slot * n, n);
}

std::span<const float> FaceMaskMesh::teethSlot(size_t slot) const {
    constexpr size_t n = kTeethVertices * kFloatsPerVertex;
    return std::span<const float>(teethVertices_).subspan(slot * n, n);
}

bool FaceMaskMesh::buildMesh(std::span<const Point2f> landmarks, size_t slot) {
    // Cleared before the checks, so a face that fails one leaves no flags of an earlier face in
    // the slot.
    flags_[slot] = 0;
    if (landmarks.size() < kPoints) return false;
    std::array<Point, kPoints> p;
    for (size_t k = 0; k < kPoints; ++k) p[k] = {landmarks[k].x, landmarks[k].y};

    // Forehead arc: half an ellipse over the line from contour end 0 to end 32,
    // on the side away from the chin (16), at least as high as point 98 is far
    // from that line.
    const float dx = p[32].x - p[0].x;
    const float dy = p[32].y - p[0].y;
    // Coinciding contour ends give the arc no direction, and a would be a zero divisor below.
    if (dx * dx + dy * dy < kMinLength * kMinLength) return false;
    const float a = 0.5f * std::sqrt(dx * dx + dy * dy);
    const Point c = {0.5f * (p[0].x + p[32].x), 0.5f * (p[0].y + p[32].y)};
    const float theta = std::atan2(dy, dx);
    // The cross product over the line's length 2a is the distance of point 98 from the line. With
    // ends (100, 200) and (300, 200) and point 98 at (200, 350), a is 100 and the distance 30000 /
    // 200 = 150, so b is 150.
    const float b = std::max(a, std::fabs((c.y - p[98].y) * dx - (c.x - p[98].x) * dy) / (2.0f * a));
    // The sign of the chin's cross product tells its side of the line. In the same example a chin
    // at (200, 400) gives -40000, so side is -1 and the arc's top lands at (200, 50), opposite the
    // chin.
    const float side = (c.y - p[16].y) * dx - (c.x - p[16].x) * dy > 0.0f ? 1.0f : -1.0f;
    const float cosTheta = std::cos(theta);
    const float sinTheta = std::sin(theta);
    // An angle of 0 is contour end 32, pi is end 0 and half pi is the top of the arc.
    auto arcPoint = [&](double phi) {
        const float angle = static_cast<float>(phi);
        const float along = a * std::cos(angle);
        const float across = side * b * std::sin(angle);
        return toClip({c.x + along * cosTheta - across * sinTheta, c.y + along * sinTheta + across * cosTheta});
    };

    const std::span<float> face =
        std::span<float>(faceVertices_)
            .subspan(slot * kFaceVertices * kFloatsPerVertex, kFaceVertices * kFloatsPerVertex);
    size_t vertex = 0;
    for (const int index : kFaceIndices) put(face, vertex++, toClip(p[index]), 1.0f);
    constexpr double kHalfPi = std::numbers::pi / 2;
    put(face, vertex++, arcPoint(kHalfPi), 1.0f);
    // The arc runs outwards from the top in pairs, first towards end 0, then towards end 32, in
    // steps of pi / 16. The seventh pair stops one step short of the ends, which the landmarks
    // themselves close as the last two vertices.
    for (int k = 1; k <= 7; ++k) {
        put(face, vertex++, arcPoint(kHalfPi + k * std::numbers::pi / 16), 1.0f);
        put(face, vertex++, arcPoint(kHalfPi - k * std::numbers::pi / 16), 1.0f);
    }
    put(face, vertex++, toClip(p[0]), 1.0f);
    put(face, vertex++, toClip(p[32]), 1.0f);

    // The eye and fold bits are copied from the request, as they have no vertices of their own
    // here; the other two optional bits are set only once their vertices are written.
    int flags = kMaskFace | (requestFlags & kMaskBrightenEye) | (requestFlags & kMaskNasolabialFold);
    if (requestFlags & kMaskEyePouch) {
        const std::vector<Vertex> left = buildHalfRing(p, kLeftPouch);
        const std::vector<Vertex> right = buildHalfRing(p, kRightPouch);
        // buildHalfRing returns nothing for a collapsed eyelid, so one bad eye gives 11 instead of
        // 22 and drops the part for the whole face.
        if (left.size() + right.size() == kEyePouchVertices) {
            const std::span<float> pouch =
                std::span<float>(eyePouchVertices_)
                    .subspan(slot * kEyePouchVertices * kFloatsPerVertex, kEyePouchVertices * kFloatsPerVertex);
            size_t i = 0;
            for (const std::vector<Vertex>* ring : {&left, &right}) {
                for (const Vertex& v : *ring) put(pouch, i++, toClip({v.x, v.y}), v.ratio);
            }
            flags |= kMaskEyePouch;
        }
    }
    if (requestFlags & kMaskWhitenTeeth) {
        const float inner = distance(p[102], p[98]);
        const float outer = distance(p[93], p[87]);
        // outer is tested first because it divides. With an outer height of 40 pixels an inner one
        // of 10 passes at 0.25, while 9 gives 0.225 and leaves the teeth out.
        if (outer >= kMinLength && inner / outer >= kMinMouthOpening) {
            const std::span<float> teeth =
                std::span<float>(teethVertices_)
                    .subspan(slot * kTeethVertices * kFloatsPerVertex, kTeethVertices * kFloatsPerVertex);
            size_t i = 0;
            for (const int index : kTeethIndices) put(teeth, i++, toClip(p[index]), kTeethRatio);
            flags |= kMaskWhitenTeeth;
        }
    }
    flags_[slot] = flags;
    return true;
}

std::vector<FaceMaskMesh::Vertex> FaceMaskMesh::buildHalfRing(std::span<const Point> points,
                                                              std::span<const int> indices) {
    const size_t n = indices.size();
    if (n < 2) return {};
    for (const int index : indices) {
        if (index < 0 || static_cast<size_t>(index) >= points.size()) return {};
    }
    const Point first = points[indices[0]];
    const Point last = points[indices[n - 1]];
    const Point middle = points[indices[n / 2]];
    const Point base = {last.x - first.x, last.y - first.y};
    const float length = std::hypot(base.x, base.y);
    if (length < kMinLength) return {};
    // The sign tells on which side of the line between the lid ends the middle lid point lies; it
    // picks the turn that bends the outer arc to that same side.
    const float cross = (middle.y - last.y) * base.x - (middle.x - last.x) * base.y;
    const Point unit = {base.x / length, base.y / length};
    const float q = length * 0.25f;
    // The ring reaches a quarter of the lid's length past each end. Lid ends at x 0 and 40 give e0
    // at -10, e1 at 50 and a radius of 30 around 20.
    const Point e0 = {first.x - unit.x * q, first.y - unit.y * q};
    const Point e1 = {last.x + unit.x * q, last.y + unit.y * q};
    const Point c = {0.5f * (first.x + last.x), 0.5f * (first.y + last.y)};
    const float a0 = std::atan2(e0.y - c.y, e0.x - c.x);
    const float radius = length * 0.5f + q;
    const double sense = cross > 0.0f ? 1.0 : -1.0;

    std::vector<Vertex> ring;
    ring.reserve(2 * n + 1);
    ring.push_back({e0.x, e0.y, 1.0f});
    for (size_t k = 0; k + 1 < n; ++k) {
        const Point lid = points[indices[k]];
        ring.push_back({lid.x, lid.y, 1.0f});
        // Each step turns 45 degrees from e0. With five indices the four steps cover the half
        // circle, so the last arc point falls on e1; another index count would need another step.
        const float alpha = static_cast<float>(a0 - sense * static_cast<double>(k + 1) * std::numbers::pi / 4);
        ring.push_back({c.x + radius * std::cos(alpha), c.y + radius * std::sin(alpha), 0.2f});
    }
    ring.push_back({last.x, last.y, 1.0f});
    ring.push_back({e1.x, e1.y, 1.0f});
    return ring;
}

}  // namespace qel::video
