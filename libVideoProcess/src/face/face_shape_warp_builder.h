#pragma once

#include <array>
#include <initializer_list>
#include <span>
#include <unordered_map>

#include "face/face_landmarks.h"

namespace qel::video {

// The CPU half of the face-shape program: takes the landmarks and boxes of up
// to two faces, measures each face, moves ("pinches") a copy of the points
// for every active area and turns the result into at most 90 warp entries per
// face for the motion shader. Needs no GL context.
class FaceShapeWarpBuilder {
public:
    static constexpr int kMaxFaces = 2;
    static constexpr int kPointsPerFace = 106;
    static constexpr int kMaxEntries = 90;
    // A face whose pupils are closer than this many pixels is not warped.
    static constexpr float kMinPupilPixels = 0.001f;

    // Mode codes: the thousands give the kind, the last digit 1 measures
    // distances in the face's own axes.
    static constexpr int kModeLandmark = 1000;
    static constexpr int kModeScale = 2000;
    static constexpr int kModeTranslate = 3000;

    struct Vec2 {
        float x = 0.0f;
        float y = 0.0f;
    };

    struct FaceMeasure {
        float pupilDist = 0.0f;  // in units of the smaller frame side
        Vec2 hDir;
        Vec2 vDir;
        Vec2 eyeSizeA;
        Vec2 eyeSizeB;
    };

    // One face's entries laid out as the shader's uniform arrays; the tail
    // beyond count is zero.
    struct WarpEntries {
        int count = 0;
        std::array<int, kMaxEntries> part{};
        std::array<int, kMaxEntries> mode{};
        std::array<float, 2 * kMaxEntries> coord{};
        std::array<float, 2 * kMaxEntries> delta{};
        std::array<float, kMaxEntries> scale{};
        std::array<float, 2 * kMaxEntries> ratio{};
        std::array<float, 3 * kMaxEntries> factor{};
    };

    FaceShapeWarpBuilder();

    void setFrameSize(int width, int height);
    int frameWidth() const { return frameWidth_; }
    int frameHeight() const { return frameHeight_; }
    float minSide() const { return minSide_; }

    void setStyle(int style, int level);
    // 0 switches the area off; anything else switches it on with that value.
    void setAreaIntensity(int area, int intensity);
    // The area's own intensity plus the style's share of the style level.
    int styledIntensity(int style, int area) const;
    // The intensity applied to an active area, 0 for an inactive one.
    float appliedIntensity(int area) const;
    bool isActive(int area) const { return areaIntensity_.count(area) != 0; }
    // Whether some active area has a non-zero applied intensity: without one
    // no landmark moves and no entry has a strength.
    bool shapesAnything() const;

    // Rebuilds every per-face value from this frame's landmarks; a face without
    // a landmark text, or covered, is absent, and so is its box. Does nothing
    // before a frame size is set.
    void updateLandmarks(const FaceLandmarks& landmarks);

    int faceCount() const { return faceCount_; }
    int largerFace() const { return largerFace_; }
    const FaceMeasure& measure(int face) const { return measures_[face]; }
    // Pupil distance in frame pixels.
    float pupilDistPixels(int face) const { return measures_[face].pupilDist * minSide_; }
    const WarpEntries& entries(int face) const { return entries_[face]; }
    // Parsed and pinched points, in units of the smaller frame side.
    Vec2 original(int face, int point) const { return orig_[face][point]; }
    Vec2 pinched(int face, int point) const { return pinned_[face][point]; }

private:
    using Points = std::array<Vec2, kPointsPerFace>;

    void takeLandmarks(std::span<const Point2f, kPointsPerFace> points, int face);
    void takeFaceBoxes(const std::array<int, 4>& box0, const std::array<int, 4>& box1);
    void measureFaces();
    void pinchParts();
    void pinchFace(int face);
    void buildWarpParams();
    void buildFace(int face);

    int addLandmarkWarps(int face, std::initializer_list<int> points, int part);
    void addAreaWarp(int face, Vec2 centre, Vec2 delta, int part, int modeBase, int area);
    bool appendEntry(int face, int part, int mode, Vec2 coord, Vec2 delta, float scale, Vec2 ratio,
                     std::array<float, 3> factor);

    int frameWidth_ = 0;
    int frameHeight_ = 0;
    float minSide_ = 0.0f;
    int faceCount_ = 0;
    int largerFace_ = 0;
    int style_ = 0;
    int styleLevel_ = 50;
    std::unordered_map<int, float> areaIntensity_;
    std::unordered_map<int, float> styledArea_;
    std::array<Points, kMaxFaces> orig_{};
    std::array<Points, kMaxFaces> pinned_{};
    std::array<FaceMeasure, kMaxFaces> measures_{};
    std::array<float, kMaxFaces> boxHeight_{};
    std::array<WarpEntries, kMaxFaces> entries_{};
};

}  // namespace qel::video
