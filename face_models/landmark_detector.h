#pragma once
// 106 + 174 landmarks, 106 confidences and head angles for one face at a time,
// from a crop around its box; smoothing of point lists over frames; box
// carry-over and rebuilding between frames.

#include <memory>
#include <mutex>
#include <vector>

#include "detector_image.h"

namespace qel::face {

// {x, y, w, h} in frame pixels.
struct CropRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// The landmark crop of a face box: the box scaled by 1.35 about its centre,
// clipped to the frame and made even-sized. The box must be finite.
CropRect computeCropBox(const float* box, int32_t frameW, int32_t frameH);

struct LandmarkOutputs;

// Writes the network's outputs into the face: points 0-105 to points, the rest
// to extraPoints (crop-normalised values mapped into the crop rectangle), and
// the 106 confidences to pointScores.
void fillLandmarks(const LandmarkOutputs& outputs, const CropRect& crop, FaceRecord* face);

class LandmarkDetector {
public:
    LandmarkDetector();
    ~LandmarkDetector();
    LandmarkDetector(const LandmarkDetector&) = delete;
    LandmarkDetector& operator=(const LandmarkDetector&) = delete;

    // Creates what is missing: buffers, net, trackers, head-pose solver.
    bool init();

    // Replaces points, extraPoints, pointScores and headPose of the face from
    // a network run on the crop around its box. False, face untouched, for a
    // refused image or box, a crop outside the frame, or a failed run. A face
    // that reaches past the frame edge keeps its whole crop, black beyond the
    // frame, as the network learnt faces.
    bool detectLandmarks(const DetectorImage* image, FaceRecord* face);

    // Smooths 106-point and 174-point lists through their trackers, in place.
    bool smoothLandmarks(std::vector<std::vector<float>>* pointLists, std::vector<std::vector<float>>* extraLists,
                         int mode);

    // Rebuilds each face's box from its points; true when some face has more
    // than 40 point confidences below 0.8.
    bool refreshFaceBoxes(std::vector<FaceRecord>* faces);

    // A new face takes the box of the previous face it overlaps most when
    // their IoU is above 0.55.
    bool matchFaces(std::vector<FaceRecord>* newFaces, std::vector<FaceRecord>* previousFaces);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::mutex mutex_;
};

}  // namespace qel::face
