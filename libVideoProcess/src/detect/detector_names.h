/*
 * Names the detectors carry and the factory compares with exactly.
 */
#pragma once

namespace qel::video {

inline constexpr const char kFaceDetectorName[] = "face_qel";
inline constexpr const char kBrightnessDetectorName[] = "frame_brightness";

}  // namespace qel::video
