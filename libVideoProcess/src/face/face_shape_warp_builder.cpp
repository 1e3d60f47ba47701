/*
 * Turns face landmarks and area intensities into the lists of warp entries a shader reads.
 * updateLandmarks drives it: points are divided by the frame's shorter side, measureFaces finds
 * each face's axes and sizes, pinchParts moves a copy of the points, and buildWarpParams turns
 * moved points and fixed centres into entries in pixels. The original points in orig_ and the
 * moved ones in pinned_ stay apart, as their difference is the warp. Frame size, style and
 * intensities must be set beforehand; a change to them reaches the entries at the next update with
 * a visible face.
 */
#include "face/face_shape_warp_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "foundation/engine_logger.h"
#include "face/face_shape_feature.h"
#include "face/face_shape_tables.h"

namespace qel::video {
namespace {

using Vec2 = FaceShapeWarpBuilder::Vec2;

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
Vec2 operator*(float s, Vec2 a) { return {s * a.x, s * a.y}; }
float length(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
float distance(Vec2 a, Vec2 b) { return length(a - b); }
Vec2 midpoint(Vec2 a, Vec2 b) { return 0.5f * b + 0.5f * a; }
// A vector too short to give a direction is returned as it is, which avoids a division by zero.
Vec2 unitWhenLong(Vec2 v) {
    const float len = length(v);
    return len > 0.00001f ? v * (1.0f / len) : v;
}

constexpr float kTiny1 = 0.00001f;
constexpr float kTiny2 = 0.00002f;
// A landmark moved by less than this many pixels on both axes adds no entry.
constexpr float kMinLandmarkMove = 0.01f;

constexpr int kPupilA = 104;
constexpr int kPupilB = 105;

enum class PinchKind { kPull, kPush };
enum class PinchAxis { kHorizontal, kVertical };

// The weight sets a point's share of the step's move; its sign lets the two sides of the face move
// in opposite directions.
struct PinchPoint {
    int point;
    float weight;
};

// One table row drives pinchFace: which area switches the step on, which points move and how. The
// move is weight * intensity * k, times the distance to the centre for a pull, or times the pupil
// distance and sign for a push.
struct PinchStep {
    int area;
    PinchKind kind;
    std::span<const PinchPoint> points;
    int centre;      // pull: the unmoved point pulled towards
    PinchAxis axis;  // push: the face axis pushed along
    float sign;
    float k;
};

constexpr PinchPoint kContourPinch[] = {{5, 0.5f},   {9, 0.5f},  {13, 0.5f}, {15, 0.15f},
                                        {17, 0.15f}, {19, 0.5f}, {23, 0.5f}, {27, 0.5f}};
constexpr PinchPoint kLengthPinch[] = {{6, 1.0f},  {8, 1.0f},  {10, 1.0f}, {12, 1.0f}, {14, 1.0f}, {16, 1.0f},
                                       {18, 1.0f}, {20, 1.0f}, {22, 1.0f}, {24, 1.0f}, {26, 1.0f}};
constexpr PinchPoint kWidthPinch[] = {{2, -0.7f}, {4, -0.7f}, {6, -0.7f}, {8, -0.7f}, {10, -0.7f},
                                      {30, 0.7f}, {28, 0.7f}, {26, 0.7f}, {24, 0.7f}, {22, 0.7f}};
constexpr PinchPoint kCheekbonePinch[] = {{0, -0.5f}, {2, -0.8f}, {4, -0.7f}, {32, 0.5f}, {30, 0.8f}, {28, 0.7f}};
constexpr PinchPoint kCheekPinch[] = {{6, 0.4f}, {8, 0.5f}, {10, 0.4f}, {26, 0.4f}, {24, 0.5f}, {22, 0.4f}};
constexpr PinchPoint kMandiblePinch[] = {{10, 0.6f}, {12, 1.2f}, {14, 0.3f}, {18, 0.3f}, {20, 1.2f}, {22, 0.6f}};
constexpr PinchPoint kChinPinch[] = {{14, 1.0f}, {16, 1.0f}, {18, 1.0f}};
constexpr PinchPoint kNoseLengthPinch[] = {{57, 1.0f}, {63, 1.0f}, {53, 1.0f}};
constexpr PinchPoint kNoseWidthPinch[] = {{55, 0.6f}, {56, 1.0f}, {57, 1.0f}, {65, -1.0f}, {64, -1.0f}, {63, -0.6f}};
constexpr PinchPoint kNoseWingPinch[] = {{56, 0.6f}, {57, 1.0f}, {58, 0.3f}, {62, -0.3f}, {63, -1.0f}, {64, -0.6f}};
constexpr PinchPoint kSmilePinch[] = {{84, 1.0f}, {90, 1.0f}};
constexpr PinchPoint kLipPinch[] = {{85, 1.0f},  {86, 1.0f},  {88, 1.0f}, {89, 1.0f},
                                    {92, -1.0f}, {93, -1.5f}, {94, -1.0f}};

using enum PinchKind;
using enum PinchAxis;

// In order; the pupil steps of 201 and 202 run between Chin and NoseLength.
constexpr PinchStep kPinchBeforePupils[] = {
    {kFaceContour, kPull, kContourPinch, 53, kHorizontal, 1.0f, 0.0001f},
    {kFaceLength, kPush, kLengthPinch, 0, kVertical, 1.0f, 0.00014f},
    {kFaceWidth, kPush, kWidthPinch, 0, kHorizontal, -1.0f, 0.00015f},
    {kCheekbone, kPush, kCheekbonePinch, 0, kHorizontal, -1.0f, 0.0001f},
    {kCheek, kPull, kCheekPinch, 54, kHorizontal, 1.0f, 0.0003f},
    {kMandible, kPull, kMandiblePinch, 54, kHorizontal, 1.0f, 0.0002f},
    {kChin, kPull, kChinPinch, 53, kHorizontal, 1.0f, 0.00015f},
};
constexpr PinchStep kPinchAfterPupils[] = {
    {kNoseLength, kPush, kNoseLengthPinch, 0, kVertical, 1.0f, -0.0003f},
    {kNoseWidth, kPush, kNoseWidthPinch, 0, kHorizontal, -1.0f, 0.0002f},
    {kNoseWing, kPush, kNoseWingPinch, 0, kHorizontal, -1.0f, 0.0002f},
    {kMouthSmile, kPush, kSmilePinch, 0, kVertical, -1.0f, 0.0003f},
    {kMouthLip, kPush, kLipPinch, 0, kVertical, -1.0f, 0.0003f},
};

constexpr float kEyeDistanceK = 0.00006f;
constexpr float kEyeHeightK = 0.00008f;

// Brow midpoints, inner pairs of the two brows in order.
constexpr std::pair<int, int> kBrowPairs[] = {{34, 41}, {35, 40}, {36, 39}, {37, 38},
                                              {50, 42}, {43, 49}, {44, 48}, {45, 47}};

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Converting a double outside int's range is undefined, so it is clamped first. The fraction is
// cut towards zero: 2.9 gives 2 and -2.9 gives -2.
int truncateToInt(double v) {
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(v, lo, hi));
}

}  // namespace

FaceShapeWarpBuilder::FaceShapeWarpBuilder() {
    // Fills only the caller's intensities. The warps read styledArea_ through appliedIntensity,
    // and that gets these areas when setStyle runs.
    for (const auto& [area, value] : faceShapeDefaultAreas()) areaIntensity_[area] = static_cast<float>(value);
}

// Must run before updateLandmarks, which does nothing for an empty frame. Both axes are divided by
// the same shorter side, so lengths and angles keep their proportions.
void FaceShapeWarpBuilder::setFrameSize(int width, int height) {
    frameWidth_ = width;
    frameHeight_ = height;
    minSide_ = static_cast<float>(std::min(width, height));
}

// Adds the style's share, preset * level / 100, to the caller's intensity. For kFaceSlim at 50
// with style 0 (preset 30) and level 55 the share is 16.5, cut to 16, and the result is 66. A
// style outside the presets gives the caller's intensity alone.
int FaceShapeWarpBuilder::styledIntensity(int style, int area) const {
    const auto it = areaIntensity_.find(area);
    const float base = it != areaIntensity_.end() ? it->second : 0.0f;
    if (style < 0 || style >= kFaceShapeStyleCount) return truncateToInt(base);
    int preset = 0;
    for (const auto& [presetArea, value] : faceShapeStylePreset(style)) {
        if (presetArea == area) preset = value;
    }
    // 64-bit and double so that a large caller level cannot overflow.
    const auto share = static_cast<float>(static_cast<int64_t>(preset) * styleLevel_);
    const int styleShare = truncateToInt(static_cast<double>(share) * 0.01);
    return truncateToInt(static_cast<double>(static_cast<float>(styleShare) + base));
}

// An area without an entry counts as intensity 0.
float FaceShapeWarpBuilder::appliedIntensity(int area) const {
    const auto it = styledArea_.find(area);
    return it != styledArea_.end() ? it->second : 0.0f;
}

bool FaceShapeWarpBuilder::shapesAnything() const {
    for (const auto& [area, value] : styledArea_)
        if (value != 0.0f && isActive(area)) return true;
    return false;
}

void FaceShapeWarpBuilder::setStyle(int style, int level) {
    style_ = style;
    styleLevel_ = level;
    // Only areas that have an intensity of their own are styled. Style 0 lists kFaceWidth, for
    // example, but the defaults do not, so it stays out until setAreaIntensity gives it a value.
    for (const auto& [area, value] : areaIntensity_) {
        styledArea_[area] = static_cast<float>(styledIntensity(style_, area));
    }
}

void FaceShapeWarpBuilder::setAreaIntensity(int area, int intensity) {
    // Zero removes the area from both maps, so a later setStyle does not bring it back through a
    // preset.
    if (intensity == 0) {
        areaIntensity_.erase(area);
        styledArea_.erase(area);
        return;
    }
    areaIntensity_[area] = static_cast<float>(intensity);
    styledArea_[area] = static_cast<float>(styledIntensity(style_, area));
}

void FaceShapeWarpBuilder::updateLandmarks(const FaceLandmarks& landmarks) {
    // An empty frame would make minSide_ a zero divisor; the results of the last update stay as
    // they are.
    if (frameWidth_ < 1 || frameHeight_ < 1) return;
    const auto visible = [&](size_t f) { return landmarks.faces[f].hasText && !landmarks.faces[f].covered; };
    const auto hasBox = [&](size_t f) { return landmarks.faces[f].hasBox && !landmarks.faces[f].covered; };
    // A lone second face (the first covered or absent) is the frame's only
    // face and takes slot 0 together with its box.
    std::array<size_t, 2> order = {0, 1};
    if (!visible(0) && visible(1)) order = {1, 0};
    faceCount_ = 0;
    for (const size_t f : order) {
        // Visible faces are packed from slot 0 in the chosen order. Only the first kPointsPerFace
        // points are taken from the larger array.
        if (visible(f)) takeLandmarks(std::span(landmarks.faces[f].points).first<kPointsPerFace>(), faceCount_++);
    }
    // Boxes follow the same order as the faces, so index 0 means the same face in boxHeight_ and
    // orig_. An update without any usable box keeps the earlier heights and largerFace_.
    if (hasBox(order[0]) || hasBox(order[1])) {
        constexpr std::array<int, 4> kNoBox{};
        takeFaceBoxes(hasBox(order[0]) ? landmarks.faces[order[0]].box : kNoBox,
                      hasBox(order[1]) ? landmarks.faces[order[1]].box : kNoBox);
    }
    // The order matters: pinching needs the axes and pupil distance just measured, and building
    // needs the moved points. Without a face the entries are left untouched and faceCount_ is 0.
    if (faceCount_ > 0) {
        measureFaces();
        pinchParts();
        buildWarpParams();
    }
}

void FaceShapeWarpBuilder::takeLandmarks(std::span<const Point2f, kPointsPerFace> points, int face) {
    // Only the 106-point set; points without a number are 0.
    Points& out = orig_[face];
    for (size_t k = 0; k < out.size(); ++k) out[k] = {points[k].x / minSide_, points[k].y / minSide_};
}

// The subtractions are done in 64 bits because box numbers may span the whole int range. A box
// {100, 80, 300, 380} on a shorter side of 720 has height 300 / 720, about 0.417. A missing box is
// all zeros and so has height and area 0, and equal areas pick face 0.
void FaceShapeWarpBuilder::takeFaceBoxes(const std::array<int, 4>& box0, const std::array<int, 4>& box1) {
    const auto height = [this](const std::array<int, 4>& b) {
        return static_cast<float>(std::llabs(static_cast<int64_t>(b[3]) - b[1])) / minSide_;
    };
    const auto area = [](const std::array<int, 4>& b) {
        return (static_cast<int64_t>(b[2]) - b[0]) * (static_cast<int64_t>(b[3]) - b[1]);
    };
    boxHeight_ = {height(box0), height(box1)};
    largerFace_ = area(box1) > area(box0) ? 1 : 0;
}

// Lengths are in units of the frame's shorter side. hDir points from pupil A to pupil B and vDir
// is hDir turned a quarter, (1, 0) to (0, 1), so warps follow a tilted head. In the eye sizes x is
// the width between the corners and y the gap between the lids.
void FaceShapeWarpBuilder::measureFaces() {
    for (int f = 0; f < faceCount_; ++f) {
        const Points& o = orig_[f];
        FaceMeasure& m = measures_[f];
        const Vec2 across = o[kPupilB] - o[kPupilA];
        m.pupilDist = length(across);
        // Coinciding pupils leave the axes zero; such a face gets no entries.
        m.hDir = m.pupilDist > 0.0f ? across * (1.0f / m.pupilDist) : Vec2{};
        m.vDir = {-m.hDir.y, m.hDir.x};
        m.eyeSizeA = {distance(o[66], o[70]), distance(o[68], o[72])};
        m.eyeSizeB = {distance(o[75], o[79]), distance(o[77], o[81])};
    }
}

void FaceShapeWarpBuilder::pinchParts() {
    // Every update starts again from the original points; otherwise the moves would add up from
    // frame to frame.
    pinned_ = orig_;
    for (int f = 0; f < faceCount_; ++f) pinchFace(f);
}

// Runs the steps on the copy p while centres come from the unmoved o. A point named by several
// steps, such as 6 in length, width and cheek, collects all their moves, and a later pull starts
// from where the earlier steps left it. Changing the table order therefore changes the result.
void FaceShapeWarpBuilder::pinchFace(int face) {
    const Points& o = orig_[face];
    Points& p = pinned_[face];
    const FaceMeasure& m = measures_[face];
    const auto run = [&](const PinchStep& step) {
        if (!isActive(step.area)) return;
        const float intensity = appliedIntensity(step.area);
        for (const PinchPoint& pp : step.points) {
            Vec2& point = p[pp.point];
            if (step.kind == kPull) {
                // Moves the point a fraction of the way to the centre. Contour point 5 at
                // intensity 100 covers 0.5 * 100 * 0.0001 = 0.005 of the distance.
                point = point - (point - o[step.centre]) * pp.weight * intensity * step.k;
            } else {
                const Vec2 dir = step.axis == kHorizontal ? m.hDir : m.vDir;
                // Scaling by the pupil distance makes the move grow with the face, so near and far
                // faces change alike.
                point = point + dir * step.sign * m.pupilDist * pp.weight * intensity * step.k;
            }
        }
    };
    for (const PinchStep& step : kPinchBeforePupils) run(step);
    if (isActive(kEyeDistance)) {
        const Vec2 move = m.hDir * m.pupilDist * appliedIntensity(kEyeDistance) * kEyeDistanceK;
        // The pupils move in opposite directions here, while the height step below moves both the
        // same way, against vDir for a positive intensity.
        p[kPupilA] = p[kPupilA] - move;
        p[kPupilB] = p[kPupilB] + move;
    }
    if (isActive(kEyeHeight)) {
        const Vec2 move = m.vDir * m.pupilDist * appliedIntensity(kEyeHeight) * kEyeHeightK;
        p[kPupilA] = p[kPupilA] - move;
        p[kPupilB] = p[kPupilB] - move;
    }
    for (const PinchStep& step : kPinchAfterPupils) run(step);
}

void FaceShapeWarpBuilder::buildWarpParams() {
    // Runs over every slot, not just the faces found, so an unused slot ends with a count of 0 and
    // zeroed arrays. A face whose pupils are too close together in pixels is treated the same way.
    for (int f = 0; f < kMaxFaces; ++f) {
        WarpEntries& e = entries_[f];
        e.count = 0;
        if (f < faceCount_ && pupilDistPixels(f) >= kMinPupilPixels) buildFace(f);
        // The shader reads whole arrays: the tail stays zero.
        std::fill(e.mode.begin() + e.count, e.mode.end(), 0);
        std::fill(e.scale.begin() + e.count, e.scale.end(), 0.0f);
        std::fill(e.coord.begin() + 2 * e.count, e.coord.end(), 0.0f);
        std::fill(e.delta.begin() + 2 * e.count, e.delta.end(), 0.0f);
        std::fill(e.ratio.begin() + 2 * e.count, e.ratio.end(), 0.0f);
        std::fill(e.factor.begin() + 3 * e.count, e.factor.end(), 0.0f);
    }
}

// Adds one entry at the end of the face's list; centre and move are in pixels. It returns false
// and leaves the list unchanged when the list is full or a value is unusable, so callers can
// divide freely and let a bad result be dropped here.
bool FaceShapeWarpBuilder::appendEntry(int face, int part, int mode, Vec2 coord, Vec2 delta, float scale, Vec2 ratio,
                                       std::array<float, 3> factor) {
    WarpEntries& e = entries_[face];
    if (e.count >= kMaxEntries) return false;
    // A closed eye or mouth, or coincident points, would hand the shader a
    // division by zero; the fall-off also divides by the first break point.
    const bool factorUsable =
        std::all_of(factor.begin(), factor.end(), [](float v) { return std::isfinite(v); }) && factor[0] > 0.0f;
    if (!finite(coord) || !finite(delta) || !std::isfinite(scale) || !finite(ratio) || !factorUsable) {
        VE_LOGD("face shape: warp entry of part %d skipped, the face's measures divide by zero", part);
        return false;
    }
    const auto i = static_cast<size_t>(e.count);
    e.part[i] = part;
    e.mode[i] = mode;
    // The arrays are flat: entry 3 has its pairs at 6 and 7 and its factors at 9 to 11.
    e.coord[2 * i] = coord.x;
    e.coord[2 * i + 1] = coord.y;
    e.delta[2 * i] = delta.x;
    e.delta[2 * i + 1] = delta.y;
    e.scale[i] = scale;
    e.ratio[2 * i] = ratio.x;
    e.ratio[2 * i + 1] = ratio.y;
    std::copy(factor.begin(), factor.end(), e.factor.begin() + 3 * i);
    ++e.count;
    return true;
}

// Makes one entry for each listed point that pinchFace moved, centred on its new position. The
// intensity is already in the move, so it is not multiplied in again. Returns the number of
// entries added.
int FaceShapeWarpBuilder::addLandmarkWarps(int face, std::initializer_list<int> points, int part) {
    const Points& o = orig_[face];
    const Points& p = pinned_[face];
    const FaceShapePartInfo& info = faceShapePart(part);
    std::array<float, 3> factor = info.factor;
    // The lip's reach depends on the face: the distance between points 87 and 91 in pupil
    // distances.
    if (part == kPartMouthLip) factor = {kTiny1, kTiny2, distance(o[87], o[91]) / measures_[face].pupilDist};
    // The part's scale is multiplied by the shorter side here, unlike in addAreaWarp. For part
    // 1002 with a custom factor of 1 and a side of 720 it is 0.01 * 720 = 7.2.
    const float scale = faceShapeCustomFactor(part) * info.scale * minSide_;
    int added = 0;
    for (const int j : points) {
        const Vec2 move = (p[j] - o[j]) * minSide_;
        // Tested in pixels, so points that no step moved cost no entry.
        if (std::fabs(move.x) < kMinLandmarkMove && std::fabs(move.y) < kMinLandmarkMove) continue;
        if (appendEntry(face, part, kModeLandmark, p[j] * minSide_, move, scale, {1.0f, 1.0f}, factor)) ++added;
    }
    return added;
}

// Makes one entry around a centre, with its strength taken from the area's intensity and its shape
// from the part. The table's ratio and factor are the starting values, and the switch replaces
// those that must follow the size of the face. centre is in shorter-side units and turned into
// pixels at the end, while delta is passed on unchanged.
void FaceShapeWarpBuilder::addAreaWarp(int face, Vec2 centre, Vec2 delta, int part, int modeBase, int area) {
    const Points& o = orig_[face];
    const FaceMeasure& m = measures_[face];
    const float pd = m.pupilDist;
    const FaceShapePartInfo& info = faceShapePart(part);
    // The delta of these parts is the move made by pinchFace, which already holds the intensity;
    // multiplying again would make the effect grow with its square.
    const bool intensityInDelta = part == kPartPupilA || part == kPartPupilB || part == kPartNoseLength;
    float scale = faceShapeCustomFactor(part) * info.scale;
    if (!intensityInDelta) scale *= appliedIntensity(area);

    Vec2 ratio{info.ratio[0], info.ratio[1]};
    std::array<float, 3> factor = info.factor;
    // Builds the break points from one radius in pupil distances: almost zero, the radius itself
    // and the outer edge. A radius of 0.2 with outer 1.2 gives an edge at 0.24.
    const auto ring = [](float s, float outer) { return std::array<float, 3>{kTiny1, s, outer * s}; };
    // These three are formed in double precision, as the tuned values were.
    const auto wideRing = [pd](double len, double k, double outer, bool flat) {
        const double s = k * len / pd;
        return std::array<float, 3>{flat ? static_cast<float>(s) : kTiny1, static_cast<float>(s),
                                    static_cast<float>(outer * s)};
    };
    switch (part) {
        case kPartFaceScale: {
            // Box height over pupil distance stretches the table's break points to the face. A
            // height of 0.45 and a distance of 0.15 give q = 3, so 0.9, 0.9 and 1.8 become 2.7,
            // 2.7 and 5.4.
            const float q = boxHeight_[face] / pd;
            factor = {q * info.factor[0], q * info.factor[1], q * info.factor[2]};
            break;
        }
        case kPartEyeScale: {
            // The larger width and height of the two eyes serve both, so the eyes get the same
            // shape and one closed eye does not spoil the ratio. With both closed h can be 0, and
            // appendEntry drops the entry.
            const float w = std::max(m.eyeSizeA.x, m.eyeSizeB.x);
            const float h = std::max(m.eyeSizeA.y, m.eyeSizeB.y);
            ratio = {1.0f, std::sqrt(w / h)};
            // Full strength peaks just outside the eye corners and fades over
            // a third of the radius: a ring at 0.7 of the eye's width fading
            // over a tenth of it grew the eyes by 6 % and folded the picture
            // at its edge when pushed harder.
            factor = wideRing(w, 0.55, 1.6, true);
            break;
        }
        case kPartPupilA:
        case kPartPupilB: {
            // A moved pupil uses the size of its own eye, unlike the enlargement above.
            const Vec2 eye = part == kPartPupilA ? m.eyeSizeA : m.eyeSizeB;
            ratio = {1.0f, std::sqrt(eye.x / eye.y)};
            factor = ring(0.7f * eye.x / pd, 1.1f);
            break;
        }
        case kPartNoseSlim:
            factor = wideRing(distance(o[56], o[64]), 0.45, 1.25, false);
            break;
        case kPartNoseLength:
            ratio = {0.8f, 1.0f};
            factor = ring(0.33f * distance(o[57], o[63]) / pd, 1.8f);
            break;
        case kPartNoseBridge:
            factor = wideRing(distance(o[55], o[65]), 0.45, 1.25, true);
            break;
        case kPartNoseBase: {
            const float s = 0.33f * distance(o[57], o[63]) / pd;
            factor = {s, s, 1.2f * s};
            break;
        }
        case kPartMouthSize:
        case kPartMouthPosition: {
            const float a = distance(o[84], o[90]);
            const float b = distance(o[87], o[93]);
            // The ratio follows the mouth's width over its height; a height of zero gives a value
            // that appendEntry rejects.
            const float axis = std::sqrt(a / b);
            ratio = {1.0f, part == kPartMouthSize ? axis : 0.85f * axis};
            factor = ring(a / (1.8f * pd), 1.2f);
            break;
        }
        case kPartEyebrowPosition:
            ratio = {1.0f, 1.2f};
            factor = {kTiny1, kTiny2, distance(o[40], o[68]) / pd};
            break;
        case kPartEyebrowThickness: {
            const float s = 0.55f * distance(o[40], o[68]) / pd;
            ratio = {1.0f, 1.2f};
            factor = {s, s, 1.6f * s};
            break;
        }
        // The remaining parts, such as the forehead, the eye corners and the nose tip, use the
        // table's ratio and factor as they are.
        default:
            break;
    }
    appendEntry(face, part, modeBase + 1, centre * minSide_, delta, scale, ratio, factor);
}

// Adds the entries of every active area for one face. The call order is the order in the list, and
// once the list is full later entries are lost, so areas near the end are the first to go. Centres
// come from the original points; the moved ones serve only the landmark warps and the deltas of
// the pupils and nose length.
void FaceShapeWarpBuilder::buildFace(int f) {
    const Points& o = orig_[f];
    const Points& p = pinned_[f];
    const FaceMeasure& m = measures_[f];
    const float pd = m.pupilDist;
    const Vec2 none{};
    const auto active = [this](std::initializer_list<int> areas) {
        return std::any_of(areas.begin(), areas.end(), [this](int a) { return isActive(a); });
    };
    const auto scaleAt = [&](Vec2 centre, int part, int area) { addAreaWarp(f, centre, none, part, kModeScale, area); };
    const auto moveAt = [&](Vec2 centre, Vec2 delta, int part, int area) {
        addAreaWarp(f, centre, delta, part, kModeTranslate, area);
    };
    const auto pointMove = [&](int j) { return (p[j] - o[j]) * minSide_; };

    if (active({kFaceContour})) addLandmarkWarps(f, {5, 9, 13, 15, 17, 19, 23, 27}, kPartContour);
    // These six areas move the same even contour points, and pinchFace has already summed their
    // moves. One pass for all of them gives each moved point a single entry; a pass per area would
    // apply the sum several times.
    if (active({kFaceLength, kFaceWidth, kCheekbone, kCheek, kMandible, kChin})) {
        addLandmarkWarps(f, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32}, kPartContourEven);
    }
    if (active({kNoseWidth, kNoseWing})) addLandmarkWarps(f, {55, 56, 57, 58, 62, 63, 64, 65}, kPartNoseOutline);
    if (active({kMouthSmile})) addLandmarkWarps(f, {84, 90}, kPartMouthSmile);
    if (active({kMouthLip})) addLandmarkWarps(f, {85, 86, 88, 89, 92, 93, 94}, kPartMouthLip);

    // Only the face with the larger box is slimmed. The height test leaves out a face without a
    // box, whose break points would all be zero.
    if (active({kFaceSlim}) && f == largerFace_ && boxHeight_[f] >= kTiny1 && pd >= kTiny1) {
        scaleAt(o[51], kPartFaceScale, kFaceSlim);
    }
    if (active({kEyeEnlarge})) {
        scaleAt(o[kPupilA], kPartEyeScale, kEyeEnlarge);
        scaleAt(o[kPupilB], kPartEyeScale, kEyeEnlarge);
    }
    if (active({kEyeRound})) {
        scaleAt(o[kPupilA], kPartEyeRound, kEyeRound);
        scaleAt(o[kPupilB], kPartEyeRound, kEyeRound);
    }
    if (active({kNoseBridge})) scaleAt(o[51], kPartNoseBridge, kNoseBridge);
    if (active({kNoseTip})) scaleAt(o[54], kPartNoseTip, kNoseTip);
    if (active({kNoseBase})) scaleAt(o[53], kPartNoseBase, kNoseBase);
    if (active({kMouthSize})) scaleAt(midpoint(o[98], o[102]), kPartMouthSize, kMouthSize);
    if (active({kEyebrowThickness})) {
        // Pairing the upper and lower brow points puts eight centres inside the brows, four on
        // each side.
        for (const auto& [a, b] : kBrowPairs) scaleAt(midpoint(o[b], o[a]), kPartEyebrowThickness, kEyebrowThickness);
    }
    if (active({kEyebrowPosition})) {
        // The end points 33 and 46 have no partner, so they are added alone, which makes ten
        // entries per face.
        moveAt(o[33], m.vDir, kPartEyebrowPosition, kEyebrowPosition);
        for (const auto& [a, b] : kBrowPairs) {
            moveAt(midpoint(o[b], o[a]), m.vDir, kPartEyebrowPosition, kEyebrowPosition);
        }
        moveAt(o[46], m.vDir, kPartEyebrowPosition, kEyebrowPosition);
    }
    if (active({kForehead})) {
        // This is point 51 carried on by 2.1 times the step from 54 to 51. With 51 at y 0.40 and
        // 54 at 0.50 the centre lies at 0.19.
        moveAt(3.1f * o[51] - 2.1f * o[54], m.vDir, kPartForehead, kForehead);
        for (const int e : {66, 79}) {
            // Shifts the outer eye corner by twice the step from 54 to 51, giving one centre on
            // each side of the forehead. The direction points from there back to 54.
            const Vec2 c = 2.0f * o[51] + o[e] - 2.0f * o[54];
            moveAt(c, unitWhenLong(o[54] - c), kPartForehead, kForehead);
        }
    }
    if (active({kEyeTail})) {
        // The centres are shifted by a twentieth of the pupil distance along vDir. The two
        // directions mirror each other across the face and are not unit length, but the square
        // root of 2 long.
        const Vec2 lift = 0.05f * pd * m.vDir;
        moveAt(0.5f * o[66] + 0.5f * o[73] + lift, m.vDir - m.hDir, kPartEyeTail, kEyeTail);
        moveAt(0.5f * o[80] + 0.5f * o[79] + lift, m.vDir + m.hDir, kPartEyeTail, kEyeTail);
    }
    const auto cornerMoves = [&](int part, int area, std::initializer_list<std::pair<int, int>> pairs, float out) {
        for (const auto& [e, pupil] : pairs) {
            // The centre lies beyond the corner as seen from the pupil, by out times their
            // distance. A corner at x 0.30 with its pupil at 0.35 and out 0.4 gives 0.42 - 0.14 =
            // 0.28.
            moveAt((1.0f + out) * o[e] - out * o[pupil], unitWhenLong(o[e] - o[pupil]), part, area);
        }
    };
    if (active({kEyeInnerCorner})) cornerMoves(kPartEyeInner, kEyeInnerCorner, {{70, kPupilA}, {75, kPupilB}}, 0.2f);
    if (active({kEyeOuterCorner})) cornerMoves(kPartEyeOuter, kEyeOuterCorner, {{66, kPupilA}, {79, kPupilB}}, 0.4f);
    // Distance and height share one entry per pupil, as pinchFace has put both moves into the same
    // point. Passing kEyeDistance does no harm when only the height is active, because these parts
    // never read the area's intensity.
    if (active({kEyeDistance, kEyeHeight})) {
        moveAt(o[kPupilA], pointMove(kPupilA), kPartPupilA, kEyeDistance);
        moveAt(o[kPupilB], pointMove(kPupilB), kPartPupilB, kEyeDistance);
    }
    if (active({kNoseLength})) {
        // The deltas come from the moved points and already carry the intensity, so points 57, 63
        // and 53 need no strength of their own.
        for (const int j : {57, 63, 53}) moveAt(o[j], pointMove(j), kPartNoseLength, kNoseLength);
    }
    // Half a unit along the pupil axis, from B towards A. The side of points 55 and 56 gets h and
    // the side of 64 and 65 gets -h, so the two sides mirror each other.
    const Vec2 h = -0.5f * m.hDir;
    if (active({kNoseSlim})) {
        moveAt(o[56], h, kPartNoseSlim, kNoseSlim);
        moveAt(midpoint(o[56], o[55]), h, kPartNoseSlim, kNoseSlim);
        moveAt(o[64], -h, kPartNoseSlim, kNoseSlim);
        moveAt(midpoint(o[64], o[65]), -h, kPartNoseSlim, kNoseSlim);
    }
    // Width borrows the slimming part but brings its own intensity. With both areas active the two
    // midpoints get an entry from each, on top of the outline entries added for width above.
    if (active({kNoseWidth})) {
        moveAt(midpoint(o[56], o[55]), h, kPartNoseSlim, kNoseWidth);
        moveAt(midpoint(o[64], o[65]), -h, kPartNoseSlim, kNoseWidth);
    }
    if (active({kMouthPosition})) moveAt(midpoint(o[98], o[102]), m.vDir, kPartMouthPosition, kMouthPosition);
}

}  // namespace qel::video
