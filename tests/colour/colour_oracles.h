/*
 * Computes on the CPU the colours that drawn pixels are compared with, and writes colour functions
 * out as table files. Colours are r, g, b in 0..1. colourEnhance goes to scaled Lab, stretches the
 * chroma along a curve and comes back through labToRgb; lowlightFlat derives one gain from the
 * luma. None of the functions keeps state.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

// Double-precision references of the colour programs, written from their
// formulas rather than from the shader text.
namespace qel::video::test {

using Rgb = std::array<double, 3>;

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
// BT.601 luma weights.
constexpr double kLumaR = 0.299, kLumaG = 0.587, kLumaB = 0.114;
inline double luma(const Rgb& c) { return kLumaR * c[0] + kLumaG * c[1] + kLumaB * c[2]; }
// Clamping comes first so that the cast cannot wrap; 0.5 becomes 127.5 and rounds to 128.
inline uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0)); }

// A ".cube" text of N steps per axis, red fastest, from a colour function.
inline void writeCube(const std::string& path, int N, const std::function<Rgb(const Rgb&)>& colour) {
    std::ofstream out(path);
    out << "TITLE \"test table\"\nLUT_3D_SIZE " << N << "\n";
    for (int b = 0; b < N; ++b)
        for (int g = 0; g < N; ++g)
            for (int r = 0; r < N; ++r) {
                // N must be at least 2, as the grid step is 1 / (N - 1): N = 3 gives 0, 0.5 and 1.
                const Rgb c = colour({r / double(N - 1), g / double(N - 1), b / double(N - 1)});
                out << clamp01(c[0]) << ' ' << clamp01(c[1]) << ' ' << clamp01(c[2]) << '\n';
            }
}

inline Rgb identity(const Rgb& c) { return c; }
inline Rgb invert(const Rgb& c) { return {1.0 - c[0], 1.0 - c[1], 1.0 - c[2]}; }

// CIE Lab in the programs' own scaling: L / 100 and a, b around 0.5.
struct Lab {
    double L, a, b;
};

inline Lab rgbToLab(const Rgb& c) {
    double lin[3];
    // Undoes the sRGB curve, since the matrix below needs linear light.
    for (int i = 0; i < 3; ++i) lin[i] = c[i] <= 0.04045 ? c[i] / 12.92 : std::pow((c[i] + 0.055) / 1.055, 2.4);
    const double X = 100 * (0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]);
    const double Y = 100 * (0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]);
    const double Z = 100 * (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]);
    const double n[3] = {X / 95.047, Y / 100.0, Z / 108.883};
    double f[3];
    for (int i = 0; i < 3; ++i) f[i] = n[i] <= 0.008856 ? 7.787 * n[i] + 16.0 / 116 : std::cbrt(n[i]);
    // Dividing by 254 maps a and b from -127..127 to 0..1. labToRgb takes unscaled Lab, so callers
    // must undo this first.
    return {(116 * f[1] - 16) / 100, 0.5 + 500 * (f[0] - f[1]) / 254, 0.5 + 200 * (f[1] - f[2]) / 254};
}

inline Rgb labToRgb(double L, double A, double B) {
    double f[3];
    f[1] = (L + 16) / 116;
    f[0] = A / 500 + f[1];
    f[2] = f[1] - B / 200;
    const double white[3] = {95.047, 100.0, 108.883};
    double v[3];
    // The branch point 6/29 is the cube root of 0.008856, the limit used in rgbToLab.
    for (int i = 0; i < 3; ++i)
        v[i] = white[i] * (f[i] <= 6.0 / 29 ? (f[i] - 16.0 / 116) * 3 * 36.0 / 841 : f[i] * f[i] * f[i]) / 100;
    const double lin[3] = {3.2406 * v[0] - 1.5372 * v[1] - 0.4986 * v[2],
                           -0.9689 * v[0] + 1.8758 * v[1] + 0.0415 * v[2],
                           0.0557 * v[0] - 0.2040 * v[1] + 1.0570 * v[2]};
    Rgb out;
    for (int i = 0; i < 3; ++i)
        out[i] = clamp01(lin[i] <= 0.0031308 ? 12.92 * lin[i] : 1.055 * std::pow(lin[i], 1 / 2.4) - 0.055);
    return out;
}

// Colour enhance of one pixel with the effect's fixed curve, given the skin
// weight the table gives its colour.
inline Rgb colourEnhance(const Rgb& c, double strength, double skin, double skinProtect) {
    const Lab lab = rgbToLab(c);
    const double L = clamp01(lab.L);
    double ab[2] = {clamp01(lab.a) * 255 - 128, clamp01(lab.b) * 255 - 128};
    const double chroma = std::hypot(ab[0], ab[1]);
    // The factor a makes both branches meet at u = 0.15, where (1 - u) * u is 0.1275.
    const double threshold = 0.15, gamma = 2.5, a = 0.1275 / std::pow(0.15, 2.5), maxRange = 90;
    const double u = std::clamp(chroma / maxRange, 0.0, 1.0);
    const double delta = u <= threshold ? a * std::pow(u, gamma) : (1 - u) * u;
    const double newChroma = chroma + delta * strength * 100 * (1 - skin * skinProtect);
    double scale = 1;
    if (chroma > 0) {
        // One limit for both axes keeps the hue while neither exceeds 127.
        const double limit = std::min(127 / std::max(std::fabs(ab[0]), 1e-6), 127 / std::max(std::fabs(ab[1]), 1e-6));
        scale = std::clamp(newChroma / chroma, 0.0, limit);
    }
    const double la = clamp01((ab[0] * scale + 128) / 255), lb = clamp01((ab[1] * scale + 128) / 255);
    return labToRgb(100 * L, 254 * la - 127, 254 * lb - 127);
}

// The low-light tone curve on a flat area, where the detail term adds nothing.
inline Rgb lowlightFlat(const Rgb& c, double logMean) {
    const double y = clamp01(luma(c));
    const double m = logMean / 1.8;
    // The curve gives 0.9 at y = 0.9, so it joins the unchanged highlights without a step.
    const double yNew = y < 0.9 ? std::log1p(y / m) / std::log1p(0.9 / m) * 0.9 : y;
    const double gain = y > 0.00001 ? yNew / y : 0.0;
    Rgb out;
    // This is the average of the colour times the gain and the colour plus the luma change.
    for (int i = 0; i < 3; ++i) out[i] = clamp01(0.5 * (gain * (c[i] + y) + (c[i] - y)));
    return out;
}

}  // namespace qel::video::test
