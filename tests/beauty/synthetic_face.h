#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

// A frontal face drawn by hand in a 320 x 240 frame, in the 106-point layout
// (points 106-279 sit at the face centre): contour ends (80, 90) and (240, 90),
// chin (160, 200), eyes centred at (120, 95) and (200, 95), mouth at (160, 166).
namespace qel::video::test {

struct FacePoint {
    float x;
    float y;
};

inline std::array<FacePoint, 280> syntheticFace(bool mouthOpen = true) {
    std::array<FacePoint, 280> p;
    p.fill({160, 120});
    for (int k = 0; k <= 32; ++k) {
        const double phi = std::numbers::pi - k * std::numbers::pi / 32;
        p[k] = {static_cast<float>(160 + 80 * std::cos(phi)),
                static_cast<float>(90 + 110 * std::sin(k * std::numbers::pi / 32))};
    }
    p[33] = {95, 70};
    p[46] = {225, 70};
    for (int i = 0; i < 4; ++i) {
        p[34 + i] = {105.0f + 10 * i, 66};  // left brow, upper edge outwards in
        p[41 - i] = {105.0f + 10 * i, 74};  // lower edge
        p[42 + i] = {185.0f + 10 * i, 66};  // right brow, upper edge inner end out
        p[50 - i] = {185.0f + 10 * i, 74};
    }
    const float bridge[4] = {85, 100, 117, 135};
    for (int i = 0; i < 4; ++i) p[51 + i] = {160, bridge[i]};
    for (int i = 0; i < 5; ++i) {
        p[55 + i] = {150.0f - 2 * i, 95.0f + 10 * i};
        p[65 - i] = {170.0f + 2 * i, 95.0f + 10 * i};
    }
    p[60] = {160, 145};
    for (int eye = 0; eye < 2; ++eye) {
        const float dx = 80.0f * eye;
        const int base = eye == 0 ? 66 : 75;
        p[base] = {100 + dx, 95};
        p[base + 1] = {110 + dx, 89};
        p[base + 2] = {120 + dx, 87};
        p[base + 3] = {130 + dx, 89};
        p[base + 4] = {140 + dx, 95};
        p[base + 5] = {130 + dx, 101};
        p[base + 6] = {120 + dx, 103};
        p[base + 7] = {110 + dx, 101};
        p[base + 8] = {120 + dx, 95};
        p[104 + eye] = {120 + dx, 95};
    }
    p[84] = {130, 165};
    p[90] = {190, 165};
    const float upper[5] = {158, 155, 154, 155, 158};
    const float lower[5] = {175, 179, 180, 179, 175};
    for (int i = 0; i < 5; ++i) {
        p[85 + i] = {140.0f + 10 * i, upper[i]};
        p[95 - i] = {140.0f + 10 * i, lower[i]};
    }
    const float innerUpper = mouthOpen ? 161.0f : 166.0f;
    const float innerLower = mouthOpen ? 172.0f : 166.0f;
    p[96] = {138, 166};
    p[100] = {182, 166};
    for (int i = 0; i < 3; ++i) {
        p[97 + i] = {149.0f + 11 * i, innerUpper + (i == 1 ? 0.0f : 1.0f)};
        p[103 - i] = {149.0f + 11 * i, innerLower - (i == 1 ? 0.0f : 1.0f)};
    }
    if (!mouthOpen) {
        for (int i = 97; i <= 103; ++i) p[i].y = 166;
    }
    return p;
}

// The landmark text of the points: "x y x y ... " with every number followed by a blank.
inline std::string landmarkText(const std::array<FacePoint, 280>& points, size_t count = 280) {
    std::string text;
    char buffer[32];
    for (size_t i = 0; i < count; ++i) {
        for (const float v : {points[i].x, points[i].y}) {
            const auto end = std::to_chars(buffer, buffer + sizeof(buffer), v).ptr;
            text.append(buffer, end);
            text += ' ';
        }
    }
    return text;
}

// The same face moved and scaled: p' = p * scale + (dx, dy).
inline std::array<FacePoint, 280> moved(std::array<FacePoint, 280> points, float scale, float dx, float dy) {
    for (FacePoint& p : points) p = {p.x * scale + dx, p.y * scale + dy};
    return points;
}

}  // namespace qel::video::test
