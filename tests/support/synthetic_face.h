#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>

// Faces drawn by hand for the tests of the face effects, in the 106-point
// layout, with the landmark text a host sends for them.
namespace qel::video::test {

struct FacePoint {
    float x = 0.0f;
    float y = 0.0f;
};

using Face106 = std::array<FacePoint, 106>;

// A frontal face in a 320 x 240 frame with all 280 points (106-279 sit at the
// face centre): contour ends (80, 90) and (240, 90), chin (160, 200), eyes
// centred at (120, 95) and (200, 95), mouth at (160, 166).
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

// A narrower frontal face for a 320x240 frame, the 106 points alone: contour
// 0..32 from the left end over the chin (16) to the right end, brows 33..50,
// nose 51..65, eyes 66..73 and 75..82, mouth 84..103, pupils 104 (left) and
// 105 (right). The picture is mirror-symmetric about x = 160.
inline Face106 syntheticFace106() {
    Face106 f{};
    for (int k = 0; k <= 32; ++k) {
        const double t = std::numbers::pi * k / 32.0;
        f[k] = {static_cast<float>(160.0 - 70.0 * std::cos(t)), static_cast<float>(100.0 + 100.0 * std::sin(t))};
    }
    const auto both = [&f](int left, int right, float x, float y) {
        f[left] = {x, y};
        f[right] = {320.0f - x, y};
    };
    // Brows: upper edge outer to inner, lower edge inner to outer.
    both(33, 46, 100, 65);
    both(34, 45, 110, 60);
    both(35, 44, 120, 60);
    both(36, 43, 130, 60);
    both(37, 42, 140, 60);
    both(38, 50, 140, 67);
    both(39, 49, 130, 67);
    both(40, 48, 120, 67);
    both(41, 47, 110, 67);
    // Nose: bridge to tip on the centre line, then the wings.
    f[51] = {160, 80};
    f[52] = {160, 95};
    f[53] = {160, 110};
    f[54] = {160, 125};
    both(55, 65, 140, 112);
    both(56, 64, 145, 124);
    both(57, 63, 150, 130);
    both(58, 62, 155, 133);
    both(59, 61, 157, 134);
    f[60] = {160, 135};
    // Eyes: corner, top, corner, bottom at 66/68/70/72 and 75/77/79/81.
    both(66, 79, 105, 85);
    both(67, 78, 110, 80);
    both(68, 77, 120, 78);
    both(69, 76, 130, 80);
    both(70, 75, 137, 85);
    both(71, 82, 130, 90);
    both(72, 81, 120, 92);
    both(73, 80, 110, 90);
    both(74, 83, 121, 85);
    // Mouth: outer ring from the left corner (84) over the top (87), right
    // corner (90) and bottom (93); inner ring 96..103 with top 98, bottom 102.
    f[84] = {130, 160};
    f[85] = {138, 154};
    f[86] = {148, 151};
    f[87] = {160, 152};
    f[88] = {172, 151};
    f[89] = {182, 154};
    f[90] = {190, 160};
    f[91] = {182, 167};
    f[92] = {172, 171};
    f[93] = {160, 172};
    f[94] = {148, 171};
    f[95] = {138, 167};
    f[96] = {136, 160};
    f[97] = {148, 157};
    f[98] = {160, 157};
    f[99] = {172, 157};
    f[100] = {184, 160};
    f[101] = {172, 163};
    f[102] = {160, 164};
    f[103] = {148, 163};
    f[104] = {121, 85};
    f[105] = {199, 85};
    return f;
}

// The 106 points the landmark model finds on a 1280x720 portrait (a woman with
// glasses, face about 150 pixels wide): the proportions of a real face.
inline Face106 portraitFace720() {
    return {{
        {629, 197}, {629, 208}, {628, 219}, {628, 230}, {628, 241}, {628, 252}, {629, 264}, {631, 274}, {634, 285},
        {638, 296}, {642, 306}, {649, 315}, {655, 325}, {662, 334}, {670, 342}, {680, 347}, {690, 351}, {702, 351},
        {714, 349}, {725, 344}, {735, 339}, {745, 332}, {754, 326}, {763, 318}, {772, 309}, {779, 300}, {784, 289},
        {789, 279}, {793, 267}, {796, 256}, {799, 245}, {801, 233}, {803, 221}, {642, 184}, {651, 176}, {664, 177},
        {677, 181}, {690, 185}, {691, 196}, {679, 190}, {667, 185}, {654, 183}, {727, 190}, {742, 190}, {758, 190},
        {772, 194}, {782, 204}, {768, 199}, {753, 197}, {738, 198}, {724, 200}, {705, 210}, {701, 230}, {697, 251},
        {694, 272}, {696, 222}, {688, 232}, {681, 243}, {673, 253}, {674, 265}, {696, 276}, {722, 272}, {728, 261},
        {722, 249}, {716, 236}, {711, 224}, {651, 203}, {660, 200}, {670, 201}, {678, 205}, {685, 212}, {676, 212},
        {667, 211}, {658, 208}, {668, 206}, {729, 218}, {738, 213}, {748, 213}, {758, 215}, {767, 220}, {757, 222},
        {748, 222}, {738, 221}, {748, 218}, {659, 283}, {672, 283}, {686, 286}, {698, 288}, {712, 289}, {726, 290},
        {739, 293}, {728, 306}, {713, 314}, {696, 316}, {679, 311}, {667, 299}, {664, 285}, {681, 289}, {698, 293},
        {716, 293}, {734, 294}, {717, 303}, {698, 305}, {679, 299}, {668, 206}, {748, 218},

    }};
}

// The landmark text of the first `count` points: "x y x y ... " with every
// number followed by a blank, as the host writes it.
template <size_t N>
std::string landmarkText(const std::array<FacePoint, N>& points, size_t count = N) {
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
template <size_t N>
std::array<FacePoint, N> moved(std::array<FacePoint, N> points, float scale, float dx, float dy) {
    for (FacePoint& p : points) p = {p.x * scale + dx, p.y * scale + dy};
    return points;
}

inline std::string boxText(int left, int top, int right, int bottom) {
    return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
           std::to_string(bottom);
}

// The box of syntheticFace106().
inline std::string syntheticBox() { return boxText(80, 20, 240, 210); }

}  // namespace qel::video::test
