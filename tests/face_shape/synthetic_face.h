#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace face_shape_test {

struct Point {
    float x = 0.0f;
    float y = 0.0f;
};

using Face106 = std::array<Point, 106>;

// A frontal 106-point face for a 320x240 frame: contour 0..32 from the left
// end over the chin (16) to the right end, brows 33..50, nose 51..65, eyes
// 66..73 and 75..82, mouth 84..103, pupils 104 (left) and 105 (right). The
// picture is mirror-symmetric about x = 160.
inline Face106 syntheticFace() {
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

// The face scaled by s about the origin, then moved by (dx, dy).
inline Face106 transformed(const Face106& face, float s, float dx, float dy) {
    Face106 out = face;
    for (auto& p : out) p = {p.x * s + dx, p.y * s + dy};
    return out;
}

inline void appendNumber(std::string& text, float v) {
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), v);
    if (!text.empty()) text.push_back(' ');
    text.append(buf, end);
}

// The landmark text of a face: x then y of each point, single spaces.
inline std::string landmarkText(const Face106& face) {
    std::string text;
    for (const Point& p : face) {
        appendNumber(text, p.x);
        appendNumber(text, p.y);
    }
    return text;
}

inline std::string boxText(int left, int top, int right, int bottom) {
    return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
           std::to_string(bottom);
}

// The box of the synthetic face.
inline std::string syntheticBox() { return boxText(80, 20, 240, 210); }

}  // namespace face_shape_test
