#pragma once
// The compiled-in records of the two face networks. The includer picks the
// runtime build (ZAI_NS / ZAI_BUILD) whose records it asks for.

#include <cstdint>
#include <span>

#include "core/net_builder.h"

namespace qel::face {

#if ZAI_BUILD == 1
// 164 layer rows and 156 weight rows; input "images" 256 x 256.
ZAI_NS::ModelRecords faceDetectorRecords();
// The embedded weight file the detector's weight rows point into.
std::span<const uint8_t> faceDetectorWeightData();
#else
// 126 layer rows and 115 weight rows; input "input" 96 x 96.
ZAI_NS::ModelRecords faceLandmarkRecords();
std::span<const uint8_t> faceLandmarkWeightData();
#endif

}  // namespace qel::face
