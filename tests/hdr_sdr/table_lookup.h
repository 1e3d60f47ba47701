#pragma once

// CPU models of how the conversion programs read a 512 x 512 table: bilinear
// sampling with clamping at the texture's edges, two tiles mixed by the
// fractional Y' step.

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "hdr_sdr_formulas.h"
#include "gpu_implement/gl/resources/argb_frame.h"
#include "gpu_implement/gl/resources/image_util.h"

namespace hdr_sdr_test {

using hdr_sdr::Rgb;

inline std::shared_ptr<qel::video::ARGBFrame> loadTable(const char* file) {
    const std::string path = std::string(ZELKA_TEST_SOURCE_DIR) + "/libVideoProcess/res/hdr_sdr/" + file;
    return qel::video::ImageUtil::loadPngFromFile(path.c_str());
}

// GL_LINEAR at normalised coordinates (s, t) of an RGBA8 image, rows from t = 0.
inline Rgb sampleBilinear(const qel::video::ARGBFrame& image, double s, double t) {
    const double x = s * image.width - 0.5;
    const double y = t * image.height - 0.5;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto texel = [&](int xi, int yi, int c) {
        xi = std::clamp(xi, 0, image.width - 1);
        yi = std::clamp(yi, 0, image.height - 1);
        return image.data[(static_cast<size_t>(yi) * image.width + xi) * 4 + c] / 255.0;
    };
    Rgb out;
    for (int c = 0; c < 3; ++c) {
        const double top = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
        const double bottom = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
}

// tile: Y' in 0..1; a along x, b along y. halfTexel: texel i holds i / 63,
// otherwise (i + 0.5) / 64.
inline Rgb lookup(const qel::video::ARGBFrame& image, double tile, double a, double b, bool halfTexel) {
    const double s = std::clamp(tile, 0.0, 1.0) * 63.0;
    const int lower = static_cast<int>(std::floor(s));
    const int upper = static_cast<int>(std::ceil(s));
    auto at = [&](int k) {
        const double col = k % 8;
        const double row = k / 8;
        if (halfTexel) {
            return sampleBilinear(image, col * 0.125 + 0.0009766 + 0.123047 * a,
                                  row * 0.125 + 0.0009766 + 0.123047 * b);
        }
        return sampleBilinear(image, (col * 64 + a * 64) / 512, (row * 64 + b * 64) / 512);
    };
    const Rgb p = at(lower);
    const Rgb q = at(upper);
    const double f = s - lower;
    return {p[0] + (q[0] - p[0]) * f, p[1] + (q[1] - p[1]) * f, p[2] + (q[2] - p[2]) * f};
}

// The HDR-to-SDR YUV tables take Cr along x and Cb along y.
inline Rgb lookupHdrYuv(const qel::video::ARGBFrame& image, const Rgb& yuv) {
    return lookup(image, yuv[0], yuv[2], yuv[1], true);
}
inline Rgb lookupHdrTex(const qel::video::ARGBFrame& image, const Rgb& yuv) {
    return lookup(image, yuv[0], yuv[1], yuv[2], false);
}
inline Rgb lookupSdr(const qel::video::ARGBFrame& image, const Rgb& yuv) {
    return lookup(image, yuv[0], yuv[1], yuv[2], true);
}

inline double quantise(double v, int levels) { return std::lround(std::clamp(v, 0.0, 1.0) * levels) / double(levels); }
inline Rgb quantise(const Rgb& c, int levels) {
    return {quantise(c[0], levels), quantise(c[1], levels), quantise(c[2], levels)};
}

}  // namespace hdr_sdr_test
