#pragma once

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The real test face: tests/data/astronaut.png and its "face_landmark" text.
namespace qel::video::test {

inline std::string sourcePath(const std::string& relative) {
    return std::string(ZELKA_TEST_SOURCE_DIR) + "/" + relative;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The whole "face_landmark" parameter text of the astronaut photo.
inline std::string astronautLandmarkJson() { return readFile(sourcePath("tests/data/astronaut_face_landmark.json")); }

// The string member `key` of a "face_landmark" text.
inline std::string landmarkJsonMember(const std::string& json, const std::string& key) {
    const std::string open = "\"" + key + "\":\"";
    const size_t start = json.find(open);
    if (start == std::string::npos) return {};
    const size_t from = start + open.size();
    return json.substr(from, json.find('"', from) - from);
}

inline std::string astronautMember(const std::string& key) { return landmarkJsonMember(astronautLandmarkJson(), key); }

// The numbers of a landmark text, x then y.
inline std::vector<float> landmarkValues(const std::string& text) {
    std::vector<float> values;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        float v = 0;
        const auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) break;
        values.push_back(v);
        p = r.ptr;
    }
    return values;
}

// The 280 points of the astronaut's face, x then y.
inline std::vector<float> astronautLandmarks() { return landmarkValues(astronautMember("face0")); }

inline std::string landmarkText(const std::vector<float>& values) {
    std::string text;
    for (float v : values) text += std::to_string(v) + " ";
    return text;
}

// The photo is 320 x 320; functional GL frames keep its top 240 rows, which hold the face.
inline constexpr int kFrameWidth = 320;
inline constexpr int kFrameHeight = 240;

}  // namespace qel::video::test
