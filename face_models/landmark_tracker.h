#pragma once
// Per-face smoothing of landmark lists: a one-euro style low-pass filter with
// a dead zone per track, and the association of each frame's lists to tracks.

#include <cstdint>
#include <vector>

namespace qel::face {

inline constexpr int kTrackBoxMode = 0;
inline constexpr int kTrackPointMode = 1;

// IoU of two continuous boxes {x0, y0, x1, y1}; 0 when they do not overlap.
float boxIoU(const float* a, const float* b);
// {minX, minY, maxX, maxY} over the x, y pairs of a list.
std::vector<float> boxOfPoints(const std::vector<float>& list);
// Dead zone for the face-size values of a track, from the face's box.
float faceDeadZoneForBox(const std::vector<float>& box);
float frameDeadZoneFor(int minSide);
float frameDeadZoneScaledFor(int minSide, float factor);

class LandmarkSmoother {
public:
    LandmarkSmoother(const std::vector<float>& values, uint32_t timestamp, float frameDeadZone, float minCutoff,
                     float beta, float derivativeCutoff);

    // Filters values towards the new ones and writes the result into values.
    // A list of another length restarts the track instead.
    void update(std::vector<float>* values, uint32_t now);
    // Takes the values as they are; a list of another length also zeroes the
    // derivative.
    void restart(const std::vector<float>& values, uint32_t now);
    void setLeadingIndices(const std::vector<int>& indices) { leadingIndices_ = indices; }

    const std::vector<float>& value() const { return value_; }
    const std::vector<float>& derivative() const { return derivative_; }
    const std::vector<int>& leadingIndices() const { return leadingIndices_; }
    uint32_t timestamp() const { return timestamp_; }
    float frameDeadZone() const { return frameDeadZone_; }
    float faceDeadZone() const { return faceDeadZone_; }
    void setFrameDeadZone(float zone) { frameDeadZone_ = zone; }
    void setFaceDeadZone(float zone) { faceDeadZone_ = zone; }

private:
    float minCutoff_, beta_, derivativeCutoff_;
    std::vector<float> value_;
    std::vector<float> derivative_;
    uint32_t timestamp_;
    float frameDeadZone_;
    // Until a point-mode update sets it from the face, the frame's zone.
    float faceDeadZone_;
    std::vector<int> leadingIndices_;
};

class LandmarkTracker {
public:
    // Millisecond clock of the tracks' timestamps; a test seam.
    using Clock = uint32_t (*)();

    LandmarkTracker(float dropThreshold, float resetThreshold, float thirdThreshold, float frameDeadZone,
                    float minCutoff, float beta, float derivativeCutoff, Clock clock = nullptr);

    void setLeadingIndices(const std::vector<int>& indices) { leadingIndices_ = indices; }
    // Dead zone of the 106-point lists from the frame's smaller side.
    void setFrameSize(int minSide);
    // Dead zone of the 174-point lists.
    void setFrameSizeScaled(int minSide, float factor);

    // Associates every list with the track it overlaps most: smooths it in
    // place (overlap > reset threshold), restarts the track, or opens a new
    // one; drops tracks no list overlaps.
    void update(std::vector<std::vector<float>>* lists, int mode);

    const std::vector<LandmarkSmoother>& tracks() const { return tracks_; }
    float frameDeadZone() const { return frameDeadZone_; }

private:
    float overlap(const std::vector<float>& list, const LandmarkSmoother& track, int mode) const;

    float dropThreshold_;
    float resetThreshold_;
    float frameDeadZone_;
    float minCutoff_;
    float beta_;
    float derivativeCutoff_;
    std::vector<LandmarkSmoother> tracks_;
    std::vector<std::vector<float>> pending_;
    std::vector<int> leadingIndices_;
    Clock clock_;
};

}  // namespace qel::face
