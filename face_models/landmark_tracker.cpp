/*
 * Smooths lists of coordinates over successive frames. LandmarkTracker::update pairs each list
 * with the track it overlaps most, then smooths it, restarts the track or opens a new one;
 * LandmarkSmoother holds the last output and speed of each value in a track. Lists are changed in
 * place, so the caller reads the result from what it passed in. Dead zones come from outside: the
 * frame zone from the setFrameSize calls, the face zone from the size of the matched list.
 */
#include "landmark_tracker.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>

namespace qel::face {

namespace {

constexpr float kBoxStartMin = 10000.0f;
constexpr float kBoxStartMax = 0.0f;

uint32_t processMilliseconds() {
    return static_cast<uint32_t>(static_cast<double>(std::clock()) * 1000.0 / CLOCKS_PER_SEC);
}

// 2 pi x cutoff formed in double and rounded, then the smoothing factor of a
// one-frame step.
float smoothingFactor(float cutoff) {
    const float w = static_cast<float>(2.0 * std::numbers::pi * cutoff);
    // The result lies between 0 and 1 for a positive cutoff: 0.05 gives w 0.314 and a factor of
    // about 0.24.
    return w / (w + 1.0f);
}

struct DeadZoneStep {
    int upTo;  // sides up to and including this value
    float zone;
};

}  // namespace

float boxIoU(const float* a, const float* b) {
    const float w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
    const float h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    // Tested one by one, since two negative sides would multiply to a positive area. Boxes {0, 0,
    // 10, 10} and {5, 0, 15, 10} share 50 of 150, an IoU of 0.33.
    if (w < 0.0f || h < 0.0f) return 0.0f;
    const float inter = w * h;
    const float iou = inter / ((b[2] - b[0]) * (b[3] - b[1]) + (a[2] - a[0]) * (a[3] - a[1]) - inter);
    // Degenerate boxes (zero area) give 0/0.
    return std::isnan(iou) ? 0.0f : iou;
}

std::vector<float> boxOfPoints(const std::vector<float>& list) {
    // An empty list returns these start values, an inverted box. A trailing value without a
    // partner is ignored by the loop.
    float minX = kBoxStartMin, minY = kBoxStartMin, maxX = kBoxStartMax, maxY = kBoxStartMax;
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
        minX = std::min(minX, list[i]);
        maxX = std::max(maxX, list[i]);
        minY = std::min(minY, list[i + 1]);
        maxY = std::max(maxY, list[i + 1]);
    }
    return {minX, minY, maxX, maxY};
}

float faceDeadZoneForBox(const std::vector<float>& box) {
    static constexpr DeadZoneStep kSteps[] = {{300, 2.0f}, {400, 2.5f},  {450, 3.0f},
                                              {500, 7.5f}, {550, 14.5f}, {600, 18.5f}};
    const float side = std::min(box[2] - box[0], box[3] - box[1]);
    // Checked before the conversion: NaN and huge sides take the largest zone,
    // inverted boxes the smallest.
    if (std::isnan(side) || side >= 601.0f) return 20.0f;
    if (side < 0.0f) return kSteps[0].zone;
    // The fraction is dropped before the lookup, so a side of 300.9 still takes 2.0 and 600.9
    // still takes 18.5.
    const int whole = static_cast<int>(side);
    for (const DeadZoneStep& step : kSteps)
        if (whole <= step.upTo) return step.zone;
    return 20.0f;
}

float frameDeadZoneFor(int minSide) {
    if (minSide <= 720) return 3.5f;
    if (minSide <= 1080) return 6.5f;
    return 8.0f;
}

// The factor acts only above 720; the two smaller steps are fixed values.
float frameDeadZoneScaledFor(int minSide, float factor) {
    if (minSide <= 640) return 1.0f;
    if (minSide <= 720) return 2.0f;
    if (minSide <= 1080) return factor * 4.5f;
    return factor * 8.0f;
}

LandmarkSmoother::LandmarkSmoother(const std::vector<float>& values, uint32_t timestamp, float frameDeadZone,
                                   float minCutoff, float beta, float derivativeCutoff)
    : minCutoff_(minCutoff), beta_(beta), derivativeCutoff_(derivativeCutoff), value_(values),
      derivative_(values.size(), 0.0f), timestamp_(timestamp), frameDeadZone_(frameDeadZone),
      faceDeadZone_(frameDeadZone) {}

// Works like a one-euro filter with a fixed one-frame step: a value's smoothed speed raises its
// cutoff, so still points are held firmly and fast ones follow with little lag. A list of another
// length cannot be matched value by value, so it restarts the track and passes through unchanged.
void LandmarkSmoother::update(std::vector<float>* values, uint32_t now) {
    std::vector<float>& in = *values;
    if (in.size() != value_.size()) {
        restart(in, now);
        return;
    }
    const float ad = smoothingFactor(derivativeCutoff_);
    const size_t leading = leadingIndices_.size();
    for (size_t i = 0; i < in.size(); ++i) {
        const float dx = in[i] - value_[i];
        const float d = (1.0f - ad) * derivative_[i] + ad * dx;
        const float a = smoothingFactor(minCutoff_ + beta_ * std::fabs(d));
        // Indices here count values, not points: 52 leading indices cover x and y of the first 26
        // points, which use the face zone.
        const float zone = i < leading ? faceDeadZone_ : frameDeadZone_;
        // The distance is taken from the held output, not the last input, so slow drift adds up
        // until it leaves the zone. With 100 held, zone 3.5, minimum cutoff 0.05, beta 0.03 and
        // derivative cutoff 0.9, an input of 103 stays at 100, while 110 moves to about 106.6.
        const float out = std::fabs(in[i] - value_[i]) < zone ? value_[i] : (1.0f - a) * value_[i] + a * in[i];
        value_[i] = out;
        derivative_[i] = d;
        in[i] = out;
    }
    timestamp_ = now;
}

void LandmarkSmoother::restart(const std::vector<float>& values, uint32_t now) {
    // Speeds are kept when the length is unchanged and cleared only when it differs.
    if (values.size() != derivative_.size()) derivative_.assign(values.size(), 0.0f);
    value_ = values;
    timestamp_ = now;
}

LandmarkTracker::LandmarkTracker(float dropThreshold, float resetThreshold, float /*thirdThreshold*/,
                                 float frameDeadZone, float minCutoff, float beta, float derivativeCutoff, Clock clock)
    : dropThreshold_(dropThreshold), resetThreshold_(resetThreshold), frameDeadZone_(frameDeadZone),
      minCutoff_(minCutoff), beta_(beta), derivativeCutoff_(derivativeCutoff),
      clock_(clock != nullptr ? clock : &processMilliseconds) {}

void LandmarkTracker::setFrameSize(int minSide) {
    frameDeadZone_ = frameDeadZoneFor(minSide);
    for (LandmarkSmoother& t : tracks_) t.setFrameDeadZone(frameDeadZone_);
}

void LandmarkTracker::setFrameSizeScaled(int minSide, float factor) {
    frameDeadZone_ = frameDeadZoneScaledFor(minSide, factor);
    for (LandmarkSmoother& t : tracks_) t.setFrameDeadZone(frameDeadZone_);
}

// Point mode compares the bounding boxes of the points; otherwise the first four values of each
// list are taken as the box itself.
float LandmarkTracker::overlap(const std::vector<float>& list, const LandmarkSmoother& track, int mode) const {
    if (mode == kTrackPointMode) return boxIoU(boxOfPoints(list).data(), boxOfPoints(track.value()).data());
    if (list.size() < 4 || track.value().size() < 4) return 0.0f;
    return boxIoU(list.data(), track.value().data());
}

void LandmarkTracker::update(std::vector<std::vector<float>>* lists, int mode) {
    pending_.clear();
    for (std::vector<float>& list : *lists) {
        if (list.empty()) continue;
        float best = 0.0f;
        size_t bestTrack = 0;
        for (size_t t = 0; t < tracks_.size(); ++t) {
            const float o = overlap(list, tracks_[t], mode);
            if (o > best) {
                best = o;
                bestTrack = t;
            }
        }
        // With thresholds 0.5 and 0.1, an overlap of 0.7 smooths the list, 0.33 makes the track
        // jump to it, and 0.05 leads to a new track.
        if (best > resetThreshold_) {
            LandmarkSmoother& track = tracks_[bestTrack];
            if (mode == kTrackPointMode && !track.leadingIndices().empty())
                track.setFaceDeadZone(faceDeadZoneForBox(boxOfPoints(list)));
            track.update(&list, clock_());
        } else if (best > dropThreshold_) {
            tracks_[bestTrack].restart(list, clock_());
        } else {
            // Held back until the matching ends, so a list cannot match a track opened by another
            // list of the same call.
            pending_.push_back(list);
        }
    }
    // Tracks that no current list overlaps enough are dropped. With no lists the overlap stays 0,
    // so a positive threshold clears them all. This runs before the pending lists are added.
    std::erase_if(tracks_, [&](const LandmarkSmoother& track) {
        float most = 0.0f;
        for (const std::vector<float>& list : *lists)
            if (!list.empty()) most = std::max(most, overlap(list, track, mode));
        return most < dropThreshold_;
    });
    for (const std::vector<float>& list : pending_) {
        // The first frame of a new track goes out unsmoothed and becomes the value that later
        // frames are compared with.
        tracks_.emplace_back(list, clock_(), frameDeadZone_, minCutoff_, beta_, derivativeCutoff_);
        if (mode == kTrackPointMode && !leadingIndices_.empty()) tracks_.back().setLeadingIndices(leadingIndices_);
    }
}

}  // namespace qel::face
