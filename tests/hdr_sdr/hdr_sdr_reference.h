#pragma once

// CPU references of the HDR/SDR conversions, frame by frame, from the formulas
// of hdr_sdr_formulas.h and the sampling the programs do: chroma read bilinearly
// at each pixel's centre, the range expansion of the programs, the deband pass
// with its neighbours 11 and 21 pixels away, and 4:2:0 chroma as the mean of
// each 2 x 2 block.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "hdr_sdr_formulas.h"

namespace hdr_sdr_test {

using hdr_sdr::Rgb;
using hdr_sdr::Transfer;

template <typename T>
struct Planes {
    int w = 0;
    int h = 0;
    std::vector<T> y, u, v;
    int cw() const { return (w + 1) / 2; }
    int ch() const { return (h + 1) / 2; }
};

// A smooth picture, R'G'B' 0..1 at pixel (x, y), that keeps away from the
// BT.709 gamut's faces: there the tables, 64 steps a side, bend where the
// formulas' gamut rule does and follow them to about 8 codes only.
inline Rgb testColour(int x, int y, int w, int h) {
    const double fx = w > 1 ? double(x) / (w - 1) : 0;
    const double fy = h > 1 ? double(y) / (h - 1) : 0;
    return {0.3 + 0.5 * fx, 0.3 + 0.45 * fy, 0.75 - 0.4 * (fx + fy) / 2};
}

// 4:2:0 planes of per-pixel Y'CbCr (0..1), chroma as the mean of each block.
template <typename T, typename Fn>
Planes<T> subsample(int w, int h, Fn yuvAt, int bits, bool limited) {
    const double maxCode = (1 << bits) - 1;
    const double scale = double(1 << (bits - 8));
    auto codeY = [&](double v) { return limited ? (16 + 219 * v) * scale : v * maxCode; };
    auto codeC = [&](double v) { return limited ? (128 + 224 * (v - 0.5)) * scale : v * maxCode; };
    Planes<T> p;
    p.w = w;
    p.h = h;
    p.y.resize(size_t(w) * h);
    p.u.resize(size_t(p.cw()) * p.ch());
    p.v.resize(p.u.size());
    std::vector<Rgb> all(size_t(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) all[size_t(j) * w + i] = yuvAt(i, j);
    for (size_t k = 0; k < all.size(); ++k) p.y[k] = T(std::lround(std::clamp(codeY(all[k][0]), 0.0, maxCode)));
    for (int cj = 0; cj < p.ch(); ++cj) {
        for (int ci = 0; ci < p.cw(); ++ci) {
            double su = 0, sv = 0;
            int n = 0;
            for (int j = 2 * cj; j < std::min(h, 2 * cj + 2); ++j)
                for (int i = 2 * ci; i < std::min(w, 2 * ci + 2); ++i, ++n) {
                    su += all[size_t(j) * w + i][1];
                    sv += all[size_t(j) * w + i][2];
                }
            p.u[size_t(cj) * p.cw() + ci] = T(std::lround(std::clamp(codeC(su / n), 0.0, maxCode)));
            p.v[size_t(cj) * p.cw() + ci] = T(std::lround(std::clamp(codeC(sv / n), 0.0, maxCode)));
        }
    }
    return p;
}

// GL_LINEAR on a chroma plane at the centre of luma pixel (x, y), edges clamped.
template <typename T>
double chromaAt(const std::vector<T>& plane, const Planes<T>& p, int x, int y) {
    const double cx = x / 2.0 - 0.25;
    const double cy = (y + 0.5) * p.ch() / p.h - 0.5;
    const int x0 = int(std::floor(cx));
    const int y0 = int(std::floor(cy));
    const double fx = cx - x0;
    const double fy = cy - y0;
    auto at = [&](int i, int j) {
        i = std::clamp(i, 0, p.cw() - 1);
        j = std::clamp(j, 0, p.ch() - 1);
        return double(plane[size_t(j) * p.cw() + i]);
    };
    return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
           (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

// Normalised, range-expanded Y'CbCr of pixel (x, y), as the programs expand it.
template <typename T>
Rgb expandedYuv(const Planes<T>& p, int x, int y, int bits, bool limited) {
    const double maxCode = (1 << bits) - 1;
    const int xc = std::min(x, p.w - 1);
    Rgb yuv = {p.y[size_t(y) * p.w + xc] / maxCode, chromaAt(p.u, p, x, y) / maxCode, chromaAt(p.v, p, x, y) / maxCode};
    if (limited) {
        const double offset = bits == 10 ? 64 / 1023.0 : 16 / 255.0;
        const double scaleY = bits == 10 ? 1023 / 876.0 : 255 / 219.0;
        const double scaleC = bits == 10 ? 1023 / 896.0 : 255 / 224.0;
        yuv[0] = (yuv[0] - offset) * scaleY;
        yuv[1] = (yuv[1] - 0.5) * scaleC + 0.5;
        yuv[2] = (yuv[2] - 0.5) * scaleC + 0.5;
    }
    for (double& c : yuv) c = std::clamp(c, 0.0, 1.0);
    return yuv;
}

// 10-bit HDR frame to 8-bit full-range BT.709 I420.
inline Planes<uint8_t> hdrToSdrReference(const Planes<uint16_t>& in, bool limited, hdr_sdr::Transfer transfer) {
    const int w = in.w;
    const int h = in.h;
    // Odd widths: the last pair's right pixel repeats the last column.
    const int pairs = (w + 1) / 2;
    std::vector<Rgb> sdr(size_t(2 * pairs) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < 2 * pairs; ++i)
            sdr[size_t(j) * 2 * pairs + i] = hdr_sdr::hdrYuvToSdrYuv(expandedYuv(in, i, j, 10, limited), transfer);
    return subsample<uint8_t>(
        w, h,
        [&](int x, int y) {
            // Chroma of a pair is the mean of both pixels, whichever column is asked.
            const Rgb a = sdr[size_t(y) * 2 * pairs + (x & ~1)];
            const Rgb b = sdr[size_t(y) * 2 * pairs + (x | 1)];
            return Rgb{sdr[size_t(y) * 2 * pairs + x][0], (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
        },
        8, false);
}

// The deband pass over an R'G'B' image: flat pixels become the mean of
// themselves and the pixels 11 away in each direction.
inline std::vector<Rgb> debandReference(const std::vector<Rgb>& stage, int w, int h) {
    auto at = [&](int x, int y) {
        x = x < 0 ? -1 - x : std::min(x, w - 1);
        y = y < 0 ? -1 - y : std::min(y, h - 1);
        return stage[size_t(y) * w + x];
    };
    auto luma = [](const Rgb& c) { return std::clamp(hdr_sdr::bt2020Luminance(c), 0.0, 1.0); };
    auto eotf = [](double v) { return hdr_sdr::hlgInverseOetf(std::max(v, 0.0)); };
    std::vector<Rgb> out(stage.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c0 = at(x, y);
            const Rgb near[4] = {at(x, y - 11), at(x, y + 11), at(x + 11, y), at(x - 11, y)};
            const Rgb far[4] = {at(x, y - 21), at(x, y + 21), at(x + 21, y), at(x - 21, y)};
            const double y0 = luma(c0);
            const double delta = eotf(y0) - eotf(y0 - 1.0 / 255.0);
            double m = 0;
            for (int k = 0; k < 4; ++k) m = std::max({m, std::fabs(y0 - luma(near[k])), std::fabs(y0 - luma(far[k]))});
            Rgb r = c0;
            if (m < delta)
                for (int c = 0; c < 3; ++c) r[c] = (c0[c] + near[0][c] + near[1][c] + near[2][c] + near[3][c]) * 0.2;
            out[size_t(y) * w + x] = r;
        }
    }
    return out;
}

inline double q10(double v) { return std::lround(std::clamp(v, 0.0, 1.0) * 1023) / 1023.0; }

// The HLG BT.2020 R'G'B' the SDR-to-HDR table and deband give for an SDR picture
// of Y'CbCr per pixel, through the 10-bit stage.
template <typename YuvAt>
std::vector<Rgb> sdrToHdrRgbReference(int w, int h, YuvAt yuvAt) {
    std::vector<Rgb> stage(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = hdr_sdr::sdrYuvToHdrRgb(yuvAt(x, y));
            stage[size_t(y) * w + x] = {q10(c[0]), q10(c[1]), q10(c[2])};
        }
    return debandReference(stage, w, h);
}

// 8-bit BT.709 I420 to 10-bit full-range HLG BT.2020 YUV.
inline Planes<uint16_t> sdrToHdrReference(const Planes<uint8_t>& in, bool limited) {
    const std::vector<Rgb> rgb =
        sdrToHdrRgbReference(in.w, in.h, [&](int x, int y) { return expandedYuv(in, x, y, 8, limited); });
    return subsample<uint16_t>(
        in.w, in.h, [&](int x, int y) { return hdr_sdr::rgbToYuv(rgb[size_t(y) * in.w + x], hdr_sdr::kBt2020); }, 10,
        false);
}

// Passes when every sample of `actual` is within `tolerance`; names the worst.
template <typename T>
::testing::AssertionResult planesNear(const std::vector<T>& expected, const std::vector<T>& actual, int stride,
                                      int tolerance) {
    if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "sizes differ";
    int worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        const int d = std::abs(int(expected[i]) - int(actual[i]));
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    if (worst <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sample (" << at % stride << ", " << at / stride << ") is off by " << worst
                                         << ": expected " << int(expected[at]) << ", got " << int(actual[at]);
}

// ---- test frames ----

// The sizes the conversions are checked at: the odd one has an aligned width
// other than its width, a last column of its own and half chroma samples.
struct SizeCase {
    const char* name;
    int w;
    int h;
    bool limited;
};
constexpr SizeCase kSizes[] = {
    {"even, limited range", 64, 48, true},
    {"odd, full range", 37, 23, false},
};

// An HDR picture of the test colours: HLG straight from the SDR-to-HDR formula,
// PQ as the same display light on the PQ curve.
inline Rgb hdrSignal(const Rgb& sdr, Transfer transfer) {
    if (transfer == Transfer::kHlg) return hdr_sdr::sdrToHdr(sdr);
    Rgb relative;
    for (int i = 0; i < 3; ++i) relative[i] = hdr_sdr::inverseToneMap(std::pow(sdr[i], hdr_sdr::kSdrGamma));
    const Rgb wide = hdr_sdr::bt709ToBt2020(relative);
    Rgb out;
    for (int i = 0; i < 3; ++i) out[i] = hdr_sdr::pqInverseEotf(wide[i] * hdr_sdr::kRefWhiteNits);
    return out;
}

inline Planes<uint16_t> hdrFrame(int w, int h, Transfer transfer, bool limited) {
    return subsample<uint16_t>(
        w, h,
        [&](int x, int y) { return hdr_sdr::rgbToYuv(hdrSignal(testColour(x, y, w, h), transfer), hdr_sdr::kBt2020); },
        10, limited);
}

inline Planes<uint8_t> sdrFrame(int w, int h, bool limited) {
    return subsample<uint8_t>(
        w, h, [&](int x, int y) { return hdr_sdr::rgbToYuv(testColour(x, y, w, h), hdr_sdr::kBt709); }, 8, limited);
}

// Little-endian 16-bit samples, planes back to back.
inline std::vector<uint8_t> pack16(const Planes<uint16_t>& p) {
    std::vector<uint8_t> out;
    for (const auto* plane : {&p.y, &p.u, &p.v})
        for (const uint16_t s : *plane) {
            out.push_back(static_cast<uint8_t>(s & 0xFF));
            out.push_back(static_cast<uint8_t>(s >> 8));
        }
    return out;
}

template <typename T>
Planes<T> unpack(const uint8_t* data, int w, int h) {
    Planes<T> p;
    p.w = w;
    p.h = h;
    const size_t luma = size_t(w) * h;
    const size_t chroma = size_t(p.cw()) * p.ch();
    auto read = [&](size_t i) {
        if constexpr (sizeof(T) == 1) {
            return data[i];
        } else {
            return static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        }
    };
    for (size_t i = 0; i < luma; ++i) p.y.push_back(read(i));
    for (size_t i = 0; i < chroma; ++i) p.u.push_back(read(luma + i));
    for (size_t i = 0; i < chroma; ++i) p.v.push_back(read(luma + chroma + i));
    return p;
}

inline std::vector<uint8_t> packI420(const Planes<uint8_t>& p) {
    std::vector<uint8_t> out(p.y);
    out.insert(out.end(), p.u.begin(), p.u.end());
    out.insert(out.end(), p.v.begin(), p.v.end());
    return out;
}

}  // namespace hdr_sdr_test
