/*
 * Turns landmark and box texts into one shared FaceLandmarks record and finds that record again on
 * a frame. Both entry points end in readFaceLandmarks, which runs readFace once per face;
 * readStoredFaceLandmarks first gathers the texts and flags from the engine's parameters. The
 * record holds numbers and no views, so it may outlive the texts.
 */
#include "face/face_landmarks.h"

#include <string>

#include "engine/engine_base.h"
#include "face/landmark_text_reader.h"
#include "vistrel/parameter_keys.h"

namespace qel::video {
namespace {

void readFace(std::string_view text, std::string_view box, FaceLandmarks::Face& face) {
    face.hasText = !text.empty();
    face.hasBox = !box.empty();
    std::array<float, kLandmarkTextMaxValues> values{};
    if (face.hasText) face.valueCount = readLandmarkText(text, values, face.readAlike);
    // An absent text leaves values at zero, so its points are all (0, 0).
    for (size_t k = 0; k < face.points.size(); ++k) face.points[k] = {values[2 * k], values[2 * k + 1]};
    if (!face.readAlike) {
        // The first reading's numbers are cleared, so none can pass for scanned ones.
        values.fill(0.0f);
        const size_t count = scanLandmarkText(text, values);
        // An odd last number has no partner and is dropped: 7 numbers give 3 points.
        for (size_t i = 0; i + 1 < count; i += 2) face.scannedPoints.push_back({values[i], values[i + 1]});
    }
    if (face.hasBox) readBoxText(box, face.box);
}

}  // namespace

std::shared_ptr<FaceLandmarks> readFaceLandmarks(const FaceLandmarkTexts& texts) {
    auto landmarks = std::make_shared<FaceLandmarks>();
    landmarks->rotation = texts.rotation;
    for (size_t i = 0; i < FaceLandmarks::kMaxFaces; ++i) {
        FaceLandmarks::Face& face = landmarks->faces[i];
        face.covered = texts.faceCovered[i];
        face.lipCovered = texts.lipCovered[i];
        readFace(texts.faces[i], texts.boxes[i], face);
    }
    return landmarks;
}

std::shared_ptr<FaceLandmarks> readStoredFaceLandmarks(const IEngineBase& engine) {
    namespace algorithm = keys::algorithm;
    // update only views these strings, so they must live until readFaceLandmarks returns.
    std::array<std::string, 4> texts;
    FaceLandmarkTexts update;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = engine.GetParameter(algorithm::kGroup, algorithm::kFaceTexts[i]).toString();
    for (size_t i = 0; i < 2; ++i) {
        update.faces[i] = texts[i];
        update.boxes[i] = texts[2 + i];
        update.faceCovered[i] = engine.GetParameter(algorithm::kGroup, algorithm::kCoverFlags[i]).toBool();
        update.lipCovered[i] = engine.GetParameter(algorithm::kGroup, algorithm::kCoverFlags[2 + i]).toBool();
    }
    update.rotation = engine.GetParameter(algorithm::kGroup, algorithm::kRotation).toInt();
    return readFaceLandmarks(update);
}

std::shared_ptr<const FaceLandmarks> faceLandmarksOf(const I420VideoFrame& frame) {
    static const auto kNone = std::make_shared<const FaceLandmarks>();
    // A missing attachment or one of another type casts to null and yields the shared empty
    // record, so callers never get null.
    auto landmarks = std::dynamic_pointer_cast<const FaceLandmarks>(frame.GetAttachment(kMetaFaceLandmarks));
    return landmarks ? landmarks : kNone;
}

}  // namespace qel::video
