#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "face/warp_math.h"

namespace qel::video {

// Parts of the face-region mask, as bits of FaceMaskMesh's flag sets.
enum FaceMaskPart : int {
    kMaskFace = 1,            // jaw, forehead and feature strips; always built
    kMaskBrightenEye = 2,     // eyes in their own colour
    kMaskEyePouch = 4,        // under-eye half rings
    kMaskNasolabialFold = 8,  // no geometry; passed through for the caller
    kMaskWhitenTeeth = 16,    // open-mouth strip
};
inline constexpr int kMaskRetouchParts = kMaskBrightenEye | kMaskEyePouch | kMaskNasolabialFold | kMaskWhitenTeeth;

// The triangle-strip meshes of the face-region mask for up to two faces, in
// clip space (x = 2 px / width - 1, y = 2 py / height - 1, no flip), each
// vertex (x, y, ratio). Built on the CPU from the 106-point landmark set.
class FaceMaskMesh {
public:
    static constexpr size_t kSlots = 2;
    static constexpr size_t kFaceVertices = 120;
    static constexpr size_t kEyePouchVertices = 22;
    static constexpr size_t kTeethVertices = 8;
    static constexpr size_t kFloatsPerVertex = 3;

    struct Vertex {
        float x;
        float y;
        float ratio;
    };
    struct Point {
        float x;
        float y;
    };

    // Rebuilds the two faces (frame pixels) into the slots from 0 on and sets
    // faceCount to the faces built. A face of fewer than 106 points, or whose
    // contour ends coincide, is skipped.
    void updateLandmarks(std::span<const Point2f> face0, std::span<const Point2f> face1);

    // The parts built into a slot; 0 for a slot not built by the last update.
    int slotFlags(size_t slot) const { return slot < faceCount ? flags_[slot] : 0; }
    // The union of the built faces' parts.
    int builtFlags() const;

    // The clip-space box (min x, min y, max x, max y) around every vertex of
    // the built faces; empty (max below min) without a face.
    std::array<float, 4> clipBounds() const;

    std::span<const float> faceSlot(size_t slot) const;
    std::span<const float> eyePouchSlot(size_t slot) const;
    std::span<const float> teethSlot(size_t slot) const;

    // The half ring around an eyelid: the lid points with ratio 1 alternating
    // with points of an outer arc with ratio 0.2, 2n + 1 vertices for n
    // indices, in pixels. Empty for fewer than two indices or coinciding ends.
    static std::vector<Vertex> buildHalfRing(std::span<const Point> points, std::span<const int> indices);

    int width = 0;
    int height = 0;
    size_t faceCount = 0;
    // Optional parts to build, read at the next update.
    int requestFlags = kMaskFace;

private:
    bool buildMesh(std::span<const Point2f> landmarks, size_t slot);
    Point toClip(Point p) const;

    std::array<float, kSlots * kFaceVertices * kFloatsPerVertex> faceVertices_{};
    std::array<float, kSlots * kEyePouchVertices * kFloatsPerVertex> eyePouchVertices_{};
    std::array<float, kSlots * kTeethVertices * kFloatsPerVertex> teethVertices_{};
    std::array<int, kSlots> flags_{};
};

}  // namespace qel::video
