#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <string>

// Faces drawn by hand for the tests of the face effects, in the 106-point
// layout, with the landmark text a host sends for them.
namespace qel::video::test {

struct FacePoint {
    float x = 0.0f;
    float y = 0.0f;
};

using Face106 = std::array<FacePoint, 106>;

// A point of a drawn face, by its index in the layout.
struct PlacedPoint {
    int index;
    float x;
    float y;
};

// The pairs of the 106-point layout that mirror each other, left point first
// (the contour, drawn whole, is left out).
inline constexpr std::array<std::array<int, 2>, 32> kMirroredPoints = {
    {{33, 46}, {34, 45}, {35, 44}, {36, 43}, {37, 42}, {38, 50}, {39, 49},  {40, 48}, {41, 47},   {55, 65},  {56, 64},
     {57, 63}, {58, 62}, {59, 61}, {66, 79}, {67, 78}, {68, 77}, {69, 76},  {70, 75}, {71, 82},   {72, 81},  {73, 80},
     {74, 83}, {84, 90}, {85, 89}, {86, 88}, {94, 92}, {95, 91}, {96, 100}, {97, 99}, {103, 101}, {104, 105}}};

// A frontal face mirror-symmetric about x = 160, in the 106-point layout:
// contour 0..32 from the left end over the chin (16) to the right end, brows
// 33..50, nose 51..65, eyes 66..73 and 75..82 with their centres 74 and 83,
// mouth 84..103, pupils 104 (left) and 105 (right). The contour is the lower
// half of an ellipse centred at (160, contourY); `points` holds the points left
// of the centre line, whose mirror images follow, and those on it. Points past
// 105 sit at `rest`.
template <size_t N>
std::array<FacePoint, N> symmetricFace(float contourY, float halfWidth, float depth,
                                       std::span<const PlacedPoint> points, FacePoint rest = {}) {
    static_assert(N >= 106);
    std::array<FacePoint, N> face;
    face.fill(rest);
    for (int k = 0; k <= 32; ++k) {
        const double t = std::numbers::pi * k / 32.0;
        face[k] = {static_cast<float>(160.0 - halfWidth * std::cos(t)),
                   static_cast<float>(contourY + depth * std::sin(t))};
    }
    for (const PlacedPoint& p : points) {
        face[p.index] = {p.x, p.y};
        for (const auto& [left, right] : kMirroredPoints) {
            if (left == p.index) face[right] = {320.0f - p.x, p.y};
        }
    }
    return face;
}

// The face the beauty and makeup tests draw on, in a 320 x 240 frame with all
// 280 points (106-279 at the face centre): contour ends (80, 90) and (240, 90),
// chin (160, 200), eyes centred at (120, 95) and (200, 95), mouth at (160, 166).
inline std::array<FacePoint, 280> syntheticFace(bool mouthOpen = true) {
    static constexpr PlacedPoint kPoints[] = {
        {33, 95, 70},   {34, 105, 66},  {35, 115, 66},   {36, 125, 66},   {37, 135, 66},  {38, 135, 74},
        {39, 125, 74},  {40, 115, 74},  {41, 105, 74},   {51, 160, 85},   {52, 160, 100}, {53, 160, 117},
        {54, 160, 135}, {55, 150, 95},  {56, 148, 105},  {57, 146, 115},  {58, 144, 125}, {59, 142, 135},
        {60, 160, 145}, {66, 100, 95},  {67, 110, 89},   {68, 120, 87},   {69, 130, 89},  {70, 140, 95},
        {71, 130, 101}, {72, 120, 103}, {73, 110, 101},  {74, 120, 95},   {84, 130, 165}, {85, 140, 158},
        {86, 150, 155}, {87, 160, 154}, {93, 160, 180},  {94, 150, 179},  {95, 140, 175}, {96, 138, 166},
        {97, 149, 162}, {98, 160, 161}, {102, 160, 172}, {103, 149, 171}, {104, 120, 95}};
    std::array<FacePoint, 280> face = symmetricFace<280>(90, 80, 110, kPoints, {160, 120});
    if (!mouthOpen) {
        for (int i = 97; i <= 103; ++i) face[i].y = 166;
    }
    return face;
}

// A narrower face for a 320x240 frame, the 106 points alone: contour ends
// (90, 100) and (230, 100), chin (160, 200), pupils (121, 85) and (199, 85).
inline Face106 syntheticFace106() {
    static constexpr PlacedPoint kPoints[] = {
        {33, 100, 65},  {34, 110, 60},  {35, 120, 60},   {36, 130, 60},   {37, 140, 60},  {38, 140, 67},
        {39, 130, 67},  {40, 120, 67},  {41, 110, 67},   {51, 160, 80},   {52, 160, 95},  {53, 160, 110},
        {54, 160, 125}, {55, 140, 112}, {56, 145, 124},  {57, 150, 130},  {58, 155, 133}, {59, 157, 134},
        {60, 160, 135}, {66, 105, 85},  {67, 110, 80},   {68, 120, 78},   {69, 130, 80},  {70, 137, 85},
        {71, 130, 90},  {72, 120, 92},  {73, 110, 90},   {74, 121, 85},   {84, 130, 160}, {85, 138, 154},
        {86, 148, 151}, {87, 160, 152}, {93, 160, 172},  {94, 148, 171},  {95, 138, 167}, {96, 136, 160},
        {97, 148, 157}, {98, 160, 157}, {102, 160, 164}, {103, 148, 163}, {104, 121, 85}};
    return symmetricFace<106>(100, 70, 100, kPoints);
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
