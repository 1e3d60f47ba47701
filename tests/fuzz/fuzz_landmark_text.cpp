// Landmark and box texts as a host sends them.
#include <array>
#include <string_view>

#include "fuzz_input.h"
#include "face/face_landmarks.h"
#include "face/landmark_text_reader.h"

using namespace qel::video;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    // Output spans of every length up to the limit catch a reader that trusts
    // the text over its output.
    const size_t points = in.take<uint16_t>() % (kLandmarkTextMaxValues + 8);
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    std::array<float, kLandmarkTextMaxValues + 8> values{};
    std::array<int, kBoxTextMaxValues + 2> box{};
    readLandmarkText(text, std::span<float>(values.data(), points));
    scanLandmarkText(text, std::span<float>(values.data(), points));
    readBoxText(text, std::span<int>(box.data(), points % box.size()));
    // The whole update, as the landmark handler reads it: the text as both
    // faces and both boxes.
    FaceLandmarkTexts update;
    update.faces = {text, text};
    update.boxes = {text, text};
    const auto landmarks = readFaceLandmarks(update);
    for (const FaceLandmarks::Face& face : landmarks->faces) {
        if (face.read().size() > FaceLandmarks::kMaxPoints || face.scanned().size() > FaceLandmarks::kMaxPoints) {
            __builtin_trap();
        }
    }
    return 0;
}
