#pragma once

// The colour science behind the five HDR/SDR conversion tables. The generator
// samples these functions into the tables; the tests use them as the oracle.
//
// Signals are normalised to 0..1, Cb and Cr carry their 0.5 offset (full range).
// Light is either absolute display light in cd/m2 or relative to reference white.
//
// HDR to SDR, per colour (R'G'B' BT.2020, HLG or PQ):
//   1. HLG: scene light E = inverse HLG OETF of each channel, then the HLG OOTF
//      F = Lw * Ys^(gamma - 1) * E with Lw = 1000 cd/m2 and system gamma 1.2
//      (Ys = BT.2020 luminance of E). HLG 75 % lands on 203 cd/m2.
//      PQ: F = PQ EOTF of each channel (0..10000 cd/m2), then the EETF roll-off
//      in the PQ domain from the full 10000 cd/m2 signal range onto a
//      1000 cd/m2 display (no black lift), so both curves meet the same range.
//   2. x = F / 203: light relative to HDR reference white.
//   3. BT.2020 to BT.709 primaries in linear light. Out-of-gamut rule: a colour
//      with a negative component is desaturated towards the grey of the same
//      luminance just far enough that its smallest component is 0; luminance
//      and hue are kept, colours inside BT.709 are untouched.
//   4. Tone curve per channel, y = T(x): identity up to the knee k = 0.85, then
//      a tanh roll-off that reaches SDR peak 1.0 at the HLG peak x = 1000 / 203
//      (and stays there above it). Reference white x = 1 gives y = 0.964, SDR
//      signal 0.985: HDR reference white sits on SDR reference white, as the
//      reference-white practice for broadcast asks.
//   5. SDR signal = y^(1 / 2.4) (the inverse of the 2.4 display gamma).
// SDR to HDR is the exact inverse: SDR linear y = E'^2.4, x = T^-1(y), BT.709
// to BT.2020 primaries (always inside), F = 203 x, the inverse HLG OOTF and the
// HLG OETF. A bright saturated colour whose scene light exceeds 1 after the
// inverse OOTF is clipped to HLG signal 1.
//
// Y'CbCr matrices: BT.2020 non-constant luminance (Kr 0.2627, Kb 0.0593) on the
// HDR side, BT.709 (Kr 0.2126, Kb 0.0722) on the SDR side, full range. Y'CbCr
// points outside the R'G'B' cube keep their Y' and lose chroma until inside.

#include <algorithm>
#include <array>
#include <cmath>

namespace hdr_sdr {

using Rgb = std::array<double, 3>;

enum class Transfer { kHlg, kPq };

constexpr double kRefWhiteNits = 203.0;
constexpr double kHlgPeakNits = 1000.0;
constexpr double kHlgSystemGamma = 1.2;
constexpr double kPqPeakNits = 10000.0;
constexpr double kSdrGamma = 2.4;
constexpr double kToneKnee = 0.85;
constexpr double kTonePeak = kHlgPeakNits / kRefWhiteNits;

// ---- BT.2100 PQ ----
constexpr double kPqM1 = 2610.0 / 16384.0;
constexpr double kPqM2 = 2523.0 / 4096.0 * 128.0;
constexpr double kPqC1 = 3424.0 / 4096.0;
constexpr double kPqC2 = 2413.0 / 4096.0 * 32.0;
constexpr double kPqC3 = 2392.0 / 4096.0 * 32.0;

inline double pqEotf(double signal) {
    const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1.0 / kPqM2);
    return kPqPeakNits * std::pow(std::max(p - kPqC1, 0.0) / (kPqC2 - kPqC3 * p), 1.0 / kPqM1);
}

inline double pqInverseEotf(double nits) {
    const double y = std::pow(std::clamp(nits / kPqPeakNits, 0.0, 1.0), kPqM1);
    return std::pow((kPqC1 + kPqC2 * y) / (1.0 + kPqC3 * y), kPqM2);
}

// ---- BT.2100 HLG ----
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 1.0 - 4.0 * kHlgA;
inline const double kHlgC = 0.5 - kHlgA * std::log(4.0 * kHlgA);

inline double hlgOetf(double scene) {
    scene = std::clamp(scene, 0.0, 1.0);
    return scene <= 1.0 / 12.0 ? std::sqrt(3.0 * scene) : kHlgA * std::log(12.0 * scene - kHlgB) + kHlgC;
}

inline double hlgInverseOetf(double signal) {
    signal = std::clamp(signal, 0.0, 1.0);
    return signal <= 0.5 ? signal * signal / 3.0 : (std::exp((signal - kHlgC) / kHlgA) + kHlgB) / 12.0;
}

inline double bt2020Luminance(const Rgb& c) { return 0.2627 * c[0] + 0.6780 * c[1] + 0.0593 * c[2]; }
inline double bt709Luminance(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// Scene light (0..1) to display light in cd/m2.
inline Rgb hlgOotf(const Rgb& scene) {
    const double ys = bt2020Luminance(scene);
    const double gain = ys > 0 ? kHlgPeakNits * std::pow(ys, kHlgSystemGamma - 1.0) : 0.0;
    return {gain * scene[0], gain * scene[1], gain * scene[2]};
}

inline Rgb hlgInverseOotf(const Rgb& nits) {
    const double yd = bt2020Luminance(nits) / kHlgPeakNits;
    if (yd <= 0) return {0, 0, 0};
    const double gain = std::pow(yd, (1.0 - kHlgSystemGamma) / kHlgSystemGamma) / kHlgPeakNits;
    return {gain * nits[0], gain * nits[1], gain * nits[2]};
}

// ---- EETF roll-off in the PQ domain, 10000 cd/m2 source onto 1000 cd/m2 ----
inline double pqRollOff(double nits) {
    const double maxLum = pqInverseEotf(kHlgPeakNits);  // the source spans signal 0..1
    const double ks = 1.5 * maxLum - 0.5;
    const double e1 = pqInverseEotf(nits);
    if (e1 < ks) return nits;
    const double t = (e1 - ks) / (1.0 - ks);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double e2 = (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1 - ks) + (-2 * t3 + 3 * t2) * maxLum;
    return pqEotf(e2);
}

// ---- tone curve, light relative to reference white ----
// Above the knee, y = k + (1 - k) tanh(u) / tanh(up) with u = (x - k) / (1 - k):
// slope 1 and no curvature at the knee, 1.0 at the peak.
inline double toneRollOffParameter() { return (kTonePeak - kToneKnee) / (1.0 - kToneKnee); }

inline double toneMap(double x) {
    if (x <= kToneKnee) return std::max(x, 0.0);
    if (x >= kTonePeak) return 1.0;
    const double u = (x - kToneKnee) / (1.0 - kToneKnee);
    return kToneKnee + (1.0 - kToneKnee) * std::tanh(u) / std::tanh(toneRollOffParameter());
}

inline double inverseToneMap(double y) {
    if (y <= kToneKnee) return std::max(y, 0.0);
    if (y >= 1.0) return kTonePeak;
    const double v = (y - kToneKnee) / (1.0 - kToneKnee) * std::tanh(toneRollOffParameter());
    return kToneKnee + (1.0 - kToneKnee) * std::atanh(v);
}

// ---- primaries, linear light ----
inline Rgb bt2020ToBt709(const Rgb& c) {
    return {1.660491 * c[0] - 0.587641 * c[1] - 0.072850 * c[2], -0.124550 * c[0] + 1.132900 * c[1] - 0.008349 * c[2],
            -0.018151 * c[0] - 0.100579 * c[1] + 1.118730 * c[2]};
}

inline Rgb bt709ToBt2020(const Rgb& c) {
    return {0.627404 * c[0] + 0.329283 * c[1] + 0.043313 * c[2], 0.069097 * c[0] + 0.919540 * c[1] + 0.011362 * c[2],
            0.016391 * c[0] + 0.088013 * c[1] + 0.895595 * c[2]};
}

// Desaturates towards the grey of equal BT.709 luminance until no component is negative.
inline Rgb intoBt709Gamut(const Rgb& c) {
    const double y = std::max(bt709Luminance(c), 0.0);
    double keep = 1.0;
    for (const double v : c)
        if (v < 0) keep = std::min(keep, y / (y - v));
    Rgb out;
    for (int i = 0; i < 3; ++i) out[i] = std::max(y + keep * (c[i] - y), 0.0);
    return out;
}

// ---- Y'CbCr, full range, Cb and Cr offset by 0.5 ----
struct Matrix {
    double kr;
    double kb;
};
constexpr Matrix kBt2020{0.2627, 0.0593};
constexpr Matrix kBt709{0.2126, 0.0722};

inline Rgb rgbToYuv(const Rgb& c, Matrix m) {
    const double y = m.kr * c[0] + (1.0 - m.kr - m.kb) * c[1] + m.kb * c[2];
    return {y, (c[2] - y) / (2.0 * (1.0 - m.kb)) + 0.5, (c[0] - y) / (2.0 * (1.0 - m.kr)) + 0.5};
}

// A point outside the R'G'B' cube keeps its Y' and loses just enough chroma to
// come inside it: the grey axis is always inside, and at black and white no
// chroma is left, so both stay exact however the table's grid falls.
inline Rgb yuvToRgb(const Rgb& yuv, Matrix m) {
    const double y = std::clamp(yuv[0], 0.0, 1.0);
    const double cr = 2.0 * (1.0 - m.kr) * (yuv[2] - 0.5);
    const double cb = 2.0 * (1.0 - m.kb) * (yuv[1] - 0.5);
    // R' - Y', G' - Y', B' - Y' at full chroma.
    const Rgb d = {cr, -(m.kr * cr + m.kb * cb) / (1.0 - m.kr - m.kb), cb};
    double keep = 1.0;
    for (const double v : d) {
        if (y + v > 1.0) keep = std::min(keep, (1.0 - y) / v);
        if (y + v < 0.0) keep = std::min(keep, y / -v);
    }
    Rgb out;
    for (int i = 0; i < 3; ++i) out[i] = std::clamp(y + keep * d[i], 0.0, 1.0);
    return out;
}

// ---- the two directions, on R'G'B' signals ----

// HDR display light of an HDR signal, cd/m2, BT.2020 primaries.
inline Rgb hdrDisplayLight(const Rgb& signal, Transfer transfer) {
    if (transfer == Transfer::kHlg) {
        return hlgOotf({hlgInverseOetf(signal[0]), hlgInverseOetf(signal[1]), hlgInverseOetf(signal[2])});
    }
    return {pqRollOff(pqEotf(signal[0])), pqRollOff(pqEotf(signal[1])), pqRollOff(pqEotf(signal[2]))};
}

// BT.2020 HLG or PQ R'G'B' to BT.709 SDR R'G'B'.
inline Rgb hdrToSdr(const Rgb& signal, Transfer transfer) {
    const Rgb nits = hdrDisplayLight(signal, transfer);
    const Rgb sdrPrimaries =
        intoBt709Gamut(bt2020ToBt709({nits[0] / kRefWhiteNits, nits[1] / kRefWhiteNits, nits[2] / kRefWhiteNits}));
    Rgb out;
    for (int i = 0; i < 3; ++i) out[i] = std::pow(toneMap(sdrPrimaries[i]), 1.0 / kSdrGamma);
    return out;
}

// BT.709 SDR R'G'B' to BT.2020 HLG R'G'B'.
inline Rgb sdrToHdr(const Rgb& signal) {
    Rgb relative;
    for (int i = 0; i < 3; ++i) relative[i] = inverseToneMap(std::pow(std::clamp(signal[i], 0.0, 1.0), kSdrGamma));
    const Rgb wide = bt709ToBt2020(relative);
    const Rgb scene = hlgInverseOotf({wide[0] * kRefWhiteNits, wide[1] * kRefWhiteNits, wide[2] * kRefWhiteNits});
    return {hlgOetf(scene[0]), hlgOetf(scene[1]), hlgOetf(scene[2])};
}

// ---- what each table holds, given its three input coordinates ----

// YUV tables: BT.2020 Y'CbCr in, BT.709 Y'CbCr out.
inline Rgb hdrYuvToSdrYuv(const Rgb& yuv, Transfer transfer) {
    return rgbToYuv(hdrToSdr(yuvToRgb(yuv, kBt2020), transfer), kBt709);
}

// Texture tables: BT.2020 Y'CbCr in, BT.709 R'G'B' out.
inline Rgb hdrYuvToSdrRgb(const Rgb& yuv, Transfer transfer) { return hdrToSdr(yuvToRgb(yuv, kBt2020), transfer); }

// SDR to HDR table: BT.709 Y'CbCr in, BT.2020 HLG R'G'B' out.
inline Rgb sdrYuvToHdrRgb(const Rgb& yuv) { return sdrToHdr(yuvToRgb(yuv, kBt709)); }

// ---- table layout ----
// 512 x 512 texels, 64 steps per axis in 8 x 8 tiles of 64 x 64; tile k lies at
// column k % 8, row k / 8 from the first row, and Y' = k / 63 picks it. The
// in-tile axes follow the programs that read each table: the YUV and SDR tables
// are read with half-texel addressing (texel i holds i / 63), the texture tables
// without it (texel i holds (i + 0.5) / 64).
enum class Table { kHdrYuvHlg, kHdrYuvPq, kHdrTexHlg, kHdrTexPq, kSdrToHdr };

constexpr int kTableSize = 512;
constexpr int kTableSteps = 64;
constexpr int kTilesPerRow = 8;

// The Y'CbCr point that texel (x, y) of a table stands for.
inline Rgb tableInput(Table table, int x, int y) {
    const int tile = (y / kTableSteps) * kTilesPerRow + x / kTableSteps;
    const int i = x % kTableSteps;
    const int j = y % kTableSteps;
    const double luma = tile / double(kTableSteps - 1);
    switch (table) {
        case Table::kHdrYuvHlg:
        case Table::kHdrYuvPq:  // Cr along x, Cb along y
            return {luma, j / double(kTableSteps - 1), i / double(kTableSteps - 1)};
        case Table::kHdrTexHlg:
        case Table::kHdrTexPq:  // Cb along x, Cr along y
            return {luma, (i + 0.5) / kTableSteps, (j + 0.5) / kTableSteps};
        case Table::kSdrToHdr:
            return {luma, i / double(kTableSteps - 1), j / double(kTableSteps - 1)};
    }
    return {0, 0, 0};
}

// What a table holds for a Y'CbCr point.
inline Rgb tableOutput(Table table, const Rgb& yuv) {
    switch (table) {
        case Table::kHdrYuvHlg:
            return hdrYuvToSdrYuv(yuv, Transfer::kHlg);
        case Table::kHdrYuvPq:
            return hdrYuvToSdrYuv(yuv, Transfer::kPq);
        case Table::kHdrTexHlg:
            return hdrYuvToSdrRgb(yuv, Transfer::kHlg);
        case Table::kHdrTexPq:
            return hdrYuvToSdrRgb(yuv, Transfer::kPq);
        case Table::kSdrToHdr:
            return sdrYuvToHdrRgb(yuv);
    }
    return {0, 0, 0};
}

}  // namespace hdr_sdr
