#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "face/warp_math.h"
#include "vistrel/i420_video_frame.h"
#include "vistrel/meta_data_info.h"

namespace qel::video {

class IEngineBase;

// The attachment key of a frame's landmarks, beside the detectors' results.
inline constexpr int kMetaFaceLandmarks = 2;

// The members of one "face_landmark" update, as the host sends them.
struct FaceLandmarkTexts {
    std::array<std::string_view, 2> faces;
    std::array<std::string_view, 2> boxes;
    std::array<bool, 2> faceCovered{};
    std::array<bool, 2> lipCovered{};
    int rotation = 0;
};

// The landmarks of up to two faces, read once per update from their texts and
// handed to the face effects with the frame: no effect reads a text.
class FaceLandmarks : public IMetaDataInfo {
public:
    static constexpr size_t kMaxFaces = 2;
    // The 106-point set, then the 174-point set.
    static constexpr size_t kMaxPoints = 280;

    struct Face {
        bool hasText = false;  // a landmark text was given, even one without a number
        bool hasBox = false;
        bool covered = false;
        bool lipCovered = false;
        // Numbers the standard reading took; points get them x then y and
        // stay 0 where it took none.
        size_t valueCount = 0;
        std::array<Point2f, kMaxPoints> points{};
        std::array<int, 4> box{};  // left, top, right, bottom; 0 where none was read

        // The points the standard reading completed.
        std::span<const Point2f> read() const { return {points.data(), valueCount / 2}; }
        // The points the scanning reading completes (the makeup effect's).
        std::span<const Point2f> scanned() const { return readAlike ? read() : scannedPoints; }

        // Only for a text the two readings read differently.
        bool readAlike = true;
        std::vector<Point2f> scannedPoints;
    };

    FaceLandmarks() { metaType = kMetaFaceLandmarks; }

    std::array<Face, kMaxFaces> faces;
    int rotation = 0;
};

// Reads each text of an update once, by the standard reading (and by the
// scanning one too for a text where the two differ). A bad token is logged.
std::shared_ptr<FaceLandmarks> readFaceLandmarks(const FaceLandmarkTexts& texts);

// Reads the update an engine holds in its "algorithm_param" values, where the
// landmark handler stores what the host sent.
std::shared_ptr<FaceLandmarks> readStoredFaceLandmarks(const IEngineBase& engine);

// The landmarks a frame carries; without any, a record of no faces.
std::shared_ptr<const FaceLandmarks> faceLandmarksOf(const I420VideoFrame& frame);

}  // namespace qel::video
