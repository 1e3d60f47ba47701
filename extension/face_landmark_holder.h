#pragma once
// The landmark step of one filter: detects faces every 30th frame (or when
// tracking is lost), tracks them in between, and prints them as the
// "face_landmark" text the engine reads.
#include <cstdint>
#include <memory>
#include <vector>

#include "face_detector.h"
#include "host_ref.h"
#include "landmark_detector.h"

namespace qel::ext {

class JsonDocument;

class FaceLandmarkHolder {
public:
    static constexpr float kFaceScoreThreshold = 0.7f;
    static constexpr int64_t kDetectionInterval = 30;
    static constexpr int kMaxFacesInText = 2;

    FaceLandmarkHolder() = default;
    virtual ~FaceLandmarkHolder() = default;

    bool init();
    // Reads the frame's I420 planes (yuvData when useYuvBuffer); a frame whose
    // size, format or buffer do not describe a whole I420 picture is refused
    // and clears the stored faces.
    void processFrame(const HostFrameDescription* frame, bool useYuvBuffer);
    void track(const face::DetectorImage* image);
    bool buildResultJson(JsonDocument* out, int32_t rotation, const float* matrix) const;
    bool mapPointToFrame(float* x, float* y, int32_t rotation, const float* matrix) const;
    void releaseDetectors();

    void setHostControl(host::HostRef<IHostFilterControl> control) { hostControl_ = std::move(control); }

    const std::vector<face::FaceRecord>& faces() const { return faces_; }
    bool needDetection() const { return needDetection_; }
    int64_t framesSinceDetection() const { return framesSinceDetection_; }
    // Seam for the text's tests: faces as if found on a frame of width x height.
    void setFaces(std::vector<face::FaceRecord> faces, int32_t width, int32_t height) {
        faces_ = std::move(faces);
        lastWidth_ = width;
        lastHeight_ = height;
    }

private:
    void smoothStoredFaces();

    host::HostRef<IHostFilterControl> hostControl_;
    std::vector<face::FaceRecord> faces_;
    std::shared_ptr<face::FaceDetector> faceDetector_;
    std::shared_ptr<face::LandmarkDetector> landmarkDetector_;
    bool needDetection_ = true;
    int32_t lastWidth_ = 0;
    int32_t lastHeight_ = 0;
    int64_t framesSinceDetection_ = 0;
};

// Bytes of a contiguous I420 picture of w x h; 0 for a size that is not positive.
int64_t i420Bytes(int32_t w, int32_t h);

}  // namespace qel::ext
