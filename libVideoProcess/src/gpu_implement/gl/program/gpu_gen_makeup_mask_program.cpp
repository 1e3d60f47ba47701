/*
 * Draws a mask of facial regions, each as a triangle strip in its own colour. The region setters
 * turn landmarks into clip-space vertices and raise a flag, and draw() renders the flagged regions
 * into the framebuffer the caller has bound. The vertices are computed with the width and height
 * of that moment, so the size must be set first and the regions set again after it changes.
 * Regions persist between draws until a setter replaces them or resetRegions drops them.
 */
#include "gpu_implement/gl/program/gpu_gen_makeup_mask_program.h"

#include <array>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/triangle_strips.h"

namespace qel::video {
namespace {

constexpr char kLandmark[] = "landmark";
constexpr char kValue[] = "aValue";

// The orders zigzag between two sides of an outline, because in a strip every three consecutive
// vertices form a triangle.
constexpr std::array<int, 13> kEyebrowOrder = {0, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11, 6, 12};
// Opposite points of the closed outline add up to 22: 0, then 1 and 21, 2 and 20, up to 10 and 12,
// then 11.
constexpr std::array<int, 22> kEyeOrder = {0, 1,  21, 2,  20, 3,  19, 4,  18, 5,  17,
                                           6, 16, 7,  15, 8,  14, 9,  13, 10, 12, 11};
constexpr std::array<int, 35> kFaceOrder = {16, 15, 17, 14, 18, 13, 19, 12, 20, 11, 21, 10, 22, 9, 23, 8,  24, 7,
                                            25, 6,  26, 5,  27, 4,  28, 3,  29, 2,  30, 1,  31, 0, 32, 33, 34};
// Pairs point i with i + 45, from 0 and 45 to 14 and 59, between the end points 60 and 61.
constexpr std::array<int, 32> kLipOrder = {60, 0, 45, 1, 46, 2,  47, 3,  48, 4,  49, 5,  50, 6,  51, 7,
                                           52, 8, 53, 9, 54, 10, 55, 11, 56, 12, 57, 13, 58, 14, 59, 61};
// Pairs point i with i + 15, from 15 and 30 to 29 and 44, between the end points 62 and 63.
constexpr std::array<int, 32> kMouthOrder = {62, 15, 30, 16, 31, 17, 32, 18, 33, 19, 34, 20, 35, 21, 36, 22,
                                             37, 23, 38, 24, 39, 25, 40, 26, 41, 27, 42, 28, 43, 29, 44, 63};

constexpr float kFaceColour[4] = {1.f, 1.f, 0.f, 1.f};
constexpr float kEyebrowColour[4] = {0.f, 1.f, 0.f, 1.f};
constexpr float kLipColour[4] = {0.f, 0.f, 1.f, 1.f};
constexpr float kMouthColour[4] = {0.f, 0.f, 0.f, 1.f};
constexpr float kEyeColour[4] = {1.f, 0.f, 0.f, 1.f};

// Clip-space vertices through `order`; with a value slot each vertex carries 1.
void fillStrip(std::span<const MakeupPoint> points, std::span<const int> order, int width, int height, bool withValue,
               float* out) {
    // `out` needs order.size() x stride floats, and `points` must cover every index in `order`;
    // the setters ensure the latter by checking the point count.
    const size_t stride = withValue ? 3 : 2;
    for (size_t i = 0; i < order.size(); ++i) {
        const MakeupPoint& p = points[static_cast<size_t>(order[i])];
        float* v = out + i * stride;
        // Maps pixels 0 to width onto -1 to 1: x = 270 of 1080 gives -0.5. The y axis isn't
        // flipped, so row 0 lands at -1.
        v[0] = static_cast<float>(2.0 * (p.x / static_cast<float>(width)) - 1.0);
        v[1] = static_cast<float>(2.0 * (p.y / static_cast<float>(height)) - 1.0);
        if (withValue) v[2] = 1.f;
    }
}

}  // namespace

GPUGenMakeupMaskProgram::GPUGenMakeupMaskProgram()
    : GLProgram(vp_shader_makeup_mask_vert_begin, vp_shader_makeup_mask_frag_begin, kUniforms) {}

GPUGenMakeupMaskProgram::~GPUGenMakeupMaskProgram() = default;

// Clearing the flags is enough, since draw() reads a region's vertices only when its flag is set.
void GPUGenMakeupMaskProgram::resetRegions() { lip_ = eyes_ = face_ = eyebrows_ = mouthOpen_ = false; }

bool GPUGenMakeupMaskProgram::setEyebrowRegions(std::span<const MakeupPoint> left, std::span<const MakeupPoint> right) {
    // One flag covers both sides: if either has the wrong number of points, neither eyebrow is
    // drawn, and an earlier pair is dropped too.
    eyebrows_ = width != 0 && height != 0 && left.size() == kEyebrowPoints && right.size() == kEyebrowPoints;
    if (!eyebrows_) return false;
    fillStrip(left, kEyebrowOrder, width, height, false, eyebrowVertices_);
    fillStrip(right, kEyebrowOrder, width, height, false, eyebrowVertices_ + kEyebrowPoints * 2);
    return true;
}

bool GPUGenMakeupMaskProgram::setEyeRegions(std::span<const MakeupPoint> left, std::span<const MakeupPoint> right) {
    eyes_ = width != 0 && height != 0 && left.size() == kEyePoints && right.size() == kEyePoints;
    if (!eyes_) return false;
    fillStrip(left, kEyeOrder, width, height, false, eyeVertices_);
    fillStrip(right, kEyeOrder, width, height, false, eyeVertices_ + kEyePoints * 2);
    return true;
}

bool GPUGenMakeupMaskProgram::setFaceRegion(std::span<const MakeupPoint> points) {
    face_ = width != 0 && height != 0 && points.size() == kFacePoints;
    if (!face_) return false;
    fillStrip(points, kFaceOrder, width, height, true, faceVertices_);
    return true;
}

bool GPUGenMakeupMaskProgram::setLipRegion(std::span<const MakeupPoint> points, bool mouthOpen) {
    if (width == 0 || height == 0 || points.size() != kLipPoints) {
        lip_ = mouthOpen_ = false;
        return false;
    }
    lip_ = true;
    mouthOpen_ = mouthOpen;
    fillStrip(points, kLipOrder, width, height, true, lipVertices_);
    // The mouth strip follows the lip's 32 vertices of 3 floats, so it starts at float 96. With a
    // closed mouth this half keeps old values, which draw() doesn't reach.
    if (mouthOpen) fillStrip(points, kMouthOrder, width, height, true, lipVertices_ + kLipOrder.size() * 3);
    return true;
}

void GPUGenMakeupMaskProgram::drawStrips(std::span<const float> vertices, int components, std::span<const int> firsts,
                                         int count, const float (&colour)[4], float useColor) {
    const GLint valueLocation = glGetAttribLocation(program, kValue);
    // A pair of strips (left and right) joined into one draw.
    if (firsts.size() > 1) {
        // Static because `firsts` still refers to it after this block ends.
        static constexpr int kJoinedFirst[] = {0};
        std::vector<StripRange> ranges;
        for (int first : firsts) ranges.push_back({first, count});
        count = joinTriangleStrips(vertices, components, ranges, joined_);
        // Has to follow the join, which reads the old vertices and fills joined_; from here on
        // there is one strip starting at 0, with the count the join returned.
        vertices = joined_;
        firsts = kJoinedFirst;
    }
    if (components == 3) {
        setVetextAttribPointer(kLandmark, kValue, vertices.data(), 2, 1, static_cast<int>(vertices.size()));
    } else {
        setVetextAttribPointer(kLandmark, vertices.data(), static_cast<int>(vertices.size()));
        // The value buffer of an earlier region is shorter than this draw.
        if (valueLocation >= 0) glDisableVertexAttribArray(static_cast<GLuint>(valueLocation));
    }
    setFloat(kUseColor, useColor);
    setVec4(kColor, colour[0], colour[1], colour[2], colour[3]);
    applyUniforms();
    for (int first : firsts) glDrawArrays(GL_TRIANGLE_STRIP, first, count);
}

void GPUGenMakeupMaskProgram::draw() {
    glUseProgram(program);
    glClearColor(0.f, 0.f, 0.f, 0.f);
    glClear(GL_COLOR_BUFFER_BIT);
    constexpr int kFirst[] = {0};
    // The order matters: eyebrows, lips and eyes come after the face so that they land on top of
    // it where they overlap.
    if (face_) {
        drawStrips(faceVertices_, 3, kFirst, static_cast<int>(kFacePoints), kFaceColour, 0.f);
    }
    if (eyebrows_) {
        const int firsts[] = {0, static_cast<int>(kEyebrowPoints)};
        drawStrips(eyebrowVertices_, 2, firsts, static_cast<int>(kEyebrowPoints), kEyebrowColour, 1.f);
    }
    if (lip_) {
        constexpr int kStrip = static_cast<int>(kLipOrder.size());
        drawStrips(lipVertices_, 3, kFirst, kStrip, kLipColour, 0.f);
        if (mouthOpen_) {
            // Only the colour changes here: the vertex array bound by drawStrips already holds the
            // mouth strip, from vertex 32 on. It is drawn after the lips to cover the opening
            // between them.
            setVec4(kColor, kMouthColour[0], kMouthColour[1], kMouthColour[2], kMouthColour[3]);
            applyUniforms();
            glDrawArrays(GL_TRIANGLE_STRIP, kStrip, kStrip);
        }
    }
    if (eyes_) {
        const int firsts[] = {0, static_cast<int>(kEyePoints)};
        drawStrips(eyeVertices_, 2, firsts, static_cast<int>(kEyePoints), kEyeColour, 1.f);
    }
    glBindVertexArray(0);
}

}  // namespace qel::video
