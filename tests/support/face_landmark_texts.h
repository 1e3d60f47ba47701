#pragma once

#include <string_view>

#include "face/face_landmarks.h"

namespace qel::video::test {

// The landmarks of an update that sends these texts and covers no face, as
// the landmark handler reads them.
inline FaceLandmarks landmarksOf(std::string_view face0, std::string_view face1 = {}, std::string_view box0 = {},
                                 std::string_view box1 = {}) {
    FaceLandmarkTexts texts;
    texts.faces = {face0, face1};
    texts.boxes = {box0, box1};
    return *readFaceLandmarks(texts);
}

}  // namespace qel::video::test
