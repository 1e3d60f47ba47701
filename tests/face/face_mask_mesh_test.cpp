// The face-mask meshes of the beauty effect, built on the CPU.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "synthetic_face.h"
#include "face/face_mask_mesh.h"
#include "face_landmark_texts.h"

namespace qel::video {
namespace {

using test::FacePoint;
using test::landmarkText;
using test::syntheticFace;

// The mesh of an update sending these texts.
void update(FaceMaskMesh& mesh, std::string_view face0, std::string_view face1) {
    // The record is local, so the point spans passed on are valid just for the duration of
    // updateLandmarks.
    const FaceLandmarks landmarks = test::landmarksOf(face0, face1);
    mesh.updateLandmarks(landmarks.faces[0].read(), landmarks.faces[1].read());
}

// A vertex takes three floats: x and y in clip space, then a ratio that the tests below read at
// offset 2.
FaceMaskMesh::Point vertexAt(std::span<const float> table, size_t vertex) {
    return {table[vertex * 3], table[vertex * 3 + 1]};
}

TEST(FaceMaskMeshTest, SlotsFollowTheGivenFaces) {
    const std::string face = landmarkText(syntheticFace());
    // Scaled by 0.5 and shifted by 10, point 0 moves from x = 80 to 0.5 * 80 + 10 = 50, which
    // tells the two faces apart in slot 0.
    const std::string other = landmarkText(test::moved(syntheticFace(), 0.5f, 10, 10));
    const std::string shortText = landmarkText(syntheticFace(), 105);
    struct Case {
        const char* name;
        std::string face0, face1;
        size_t count;
        float slot0Point0X;  // pixel x of point 0 in slot 0
    };
    const Case cases[] = {
        {"two_faces", face, other, 2, 80},
        {"only_face1_goes_to_slot_0", "", other, 1, 50},
        {"none", "", "", 0, 0},
        {"short_face0_is_skipped", shortText, other, 1, 50},
        {"short_face1_is_skipped", face, shortText, 1, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceMaskMesh mesh;
        mesh.width = 320;
        mesh.height = 240;
        update(mesh, c.face0, c.face1);
        ASSERT_EQ(mesh.faceCount, c.count);
        if (c.count == 0) {
            EXPECT_EQ(mesh.builtFlags(), 0);
            continue;
        }
        // Pixel x maps to clip space as 2x / width - 1: 80 of 320 gives -0.5, and 50 gives
        // -0.6875.
        EXPECT_FLOAT_EQ(vertexAt(mesh.faceSlot(0), 0).x, 2 * c.slot0Point0X / 320 - 1);
    }

    // With width and height never set, even two complete faces must build nothing.
    FaceMaskMesh unsized;
    update(unsized, face, face);
    EXPECT_EQ(unsized.faceCount, 0u);
}

TEST(FaceMaskMeshTest, ClipSpaceAndForeheadArc) {
    std::array<FacePoint, 280> points = syntheticFace();
    // Opposite corners of the 100x50 frame have to land on (-1, -1) and (1, 1), which shows that y
    // is scaled but not flipped.
    points[1] = {0, 0};
    points[2] = {100, 50};
    FaceMaskMesh mesh;
    mesh.width = 100;
    mesh.height = 50;
    update(mesh, landmarkText(points), "");
    ASSERT_EQ(mesh.faceCount, 1u);
    const std::span<const float> face = mesh.faceSlot(0);
    // Vertices 2 and 4 are points 1 and 2 of the jaw zig-zag.
    EXPECT_FLOAT_EQ(vertexAt(face, 2).x, -1.0f);
    EXPECT_FLOAT_EQ(vertexAt(face, 2).y, -1.0f);
    EXPECT_FLOAT_EQ(vertexAt(face, 4).x, 1.0f);
    EXPECT_FLOAT_EQ(vertexAt(face, 4).y, 1.0f);

    // Level contour ends with the chin below: the arc's top (vertex 103) is
    // b = max(a, distance of point 98 from the line) above their middle.
    mesh.width = 320;
    mesh.height = 240;
    const std::array<FacePoint, 280> level = syntheticFace();
    update(mesh, landmarkText(level), "");
    const FaceMaskMesh::Point top = vertexAt(mesh.faceSlot(0), 103);
    // Half the length of the contour line: its end at point 0 has x = 80 and its middle lies at
    // 160.
    const float a = 80.0f;
    const float b = std::max(a, std::fabs(level[98].y - 90.0f));
    // Undoes the clip mapping with half the frame size, 160 and 120, so that the tolerance is in
    // pixels.
    EXPECT_NEAR((top.x + 1) * 160, 160.0f, 1e-3);
    EXPECT_NEAR((top.y + 1) * 120, 90.0f - b, 1e-3);
    // The span was taken before the second update, so this reads the slot through a view that
    // relies on its storage staying in place.
    for (size_t v = 0; v < FaceMaskMesh::kFaceVertices; ++v) EXPECT_EQ(face[v * 3 + 2], 1.0f) << v;
}

TEST(FaceMaskMeshTest, OptionalPartsArePerFace) {
    const std::string open = landmarkText(syntheticFace(true));
    const std::string closed = landmarkText(syntheticFace(false));
    FaceMaskMesh mesh;
    mesh.width = 320;
    mesh.height = 240;
    mesh.requestFlags = kMaskFace | kMaskBrightenEye | kMaskEyePouch | kMaskNasolabialFold | kMaskWhitenTeeth;

    update(mesh, open, closed);
    ASSERT_EQ(mesh.faceCount, 2u);
    const int all = kMaskFace | kMaskBrightenEye | kMaskEyePouch | kMaskNasolabialFold;
    EXPECT_EQ(mesh.slotFlags(0), all | kMaskWhitenTeeth);
    EXPECT_EQ(mesh.slotFlags(1), all) << "a closed mouth gets no teeth strip";
    // builtFlags joins the flags of the slots, so one open mouth is enough to set the teeth bit
    // although slot 1 lacks it.
    EXPECT_EQ(mesh.builtFlags(), all | kMaskWhitenTeeth);
    for (size_t v = 0; v < FaceMaskMesh::kTeethVertices; ++v) EXPECT_EQ(mesh.teethSlot(0)[v * 3 + 2], 0.4f);

    // The mouth closes on the next frame: no stale teeth strip stays built.
    update(mesh, closed, "");
    EXPECT_EQ(mesh.slotFlags(0), all);
    EXPECT_EQ(mesh.slotFlags(1), 0) << "a slot not rebuilt draws nothing";

    // Outer lips of zero height, contour ends that coincide: no division by zero.
    std::array<FacePoint, 280> flat = syntheticFace(true);
    // Puts one lip point onto the other, so the lip height is 0. Just the teeth strip may drop
    // out; the other masks must still be built.
    flat[87] = flat[93];
    update(mesh, landmarkText(flat), "");
    EXPECT_EQ(mesh.slotFlags(0), all);
    std::array<FacePoint, 280> pinched = syntheticFace();
    // With both contour ends in one place the whole face is dropped, not a single mask, and the
    // next usable face moves up into slot 0.
    pinched[32] = pinched[0];
    update(mesh, landmarkText(pinched), open);
    ASSERT_EQ(mesh.faceCount, 1u);
    EXPECT_EQ(mesh.slotFlags(0), all | kMaskWhitenTeeth) << "the second face takes slot 0";

    // The request limits what is built: the open mouth would allow a teeth strip, but no bit
    // beyond the requested one may appear.
    mesh.requestFlags = kMaskFace;
    update(mesh, open, "");
    EXPECT_EQ(mesh.slotFlags(0), kMaskFace);
}

TEST(FaceMaskMeshTest, HalfRingAroundTheLowerLid) {
    const std::array<FacePoint, 280> face = syntheticFace();
    std::array<FaceMaskMesh::Point, 280> points;
    for (size_t i = 0; i < face.size(); ++i) points[i] = {face[i].x, face[i].y};
    const int lid[] = {66, 73, 72, 71, 70};
    const std::vector<FaceMaskMesh::Vertex> ring = FaceMaskMesh::buildHalfRing(points, lid);
    // Five lid points give 11 vertices: an end at either side and nine between them, where lid and
    // arc vertices alternate, starting with the lid at index 1.
    ASSERT_EQ(ring.size(), 11u);
    // Lid from (100, 95) to (140, 95): ends pushed out by a quarter of its
    // length, an arc of radius 30 about (120, 95) on the side of point 72.
    EXPECT_FLOAT_EQ(ring.front().x, 90.0f);
    // The lid is 40 long, a quarter is 10, so the ends move from 100 to 90 and from 140 to 150.
    EXPECT_FLOAT_EQ(ring.back().x, 150.0f);
    for (size_t k = 0; k < 4; ++k) {
        const FaceMaskMesh::Vertex lidPoint = ring[1 + 2 * k];
        const FaceMaskMesh::Vertex arc = ring[2 + 2 * k];
        EXPECT_EQ(lidPoint.x, points[lid[k]].x);
        EXPECT_EQ(lidPoint.ratio, 1.0f);
        EXPECT_EQ(arc.ratio, 0.2f);
        EXPECT_NEAR(std::hypot(arc.x - 120, arc.y - 95), 30.0f, 1e-4);
        EXPECT_GT(arc.y, 95.0f - 1e-4f) << "below the lid";
    }
    // The second arc vertex is the lowest point of the arc, 95 + 30 = 125.
    EXPECT_NEAR(ring[4].y, 125.0f, 1e-4);

    const int one[] = {66};
    // A single point, or a lid whose first and last points coincide, gives no line to set the arc
    // on, so the result is an empty ring.
    const int sameEnds[] = {66, 73, 66};
    EXPECT_TRUE(FaceMaskMesh::buildHalfRing(points, one).empty());
    EXPECT_TRUE(FaceMaskMesh::buildHalfRing(points, sameEnds).empty());
}

}  // namespace
}  // namespace qel::video
