// Makes the library's built-in PNG resources, or checks that the committed
// files hold exactly what it makes.
//
//   vp_resource_generator write  <folder>   writes every PNG
//   vp_resource_generator verify <folder>   fails when a file differs
//
// Colour tables are identity-based. One axis curve per channel,
//   f(x) = y0 + (y255 - y0) x / 255 + sum_k a_k sin(k pi x / 255),
// passes through the table's grey points (the a_k are solved from them), and
// colour points off the grey axis are met exactly by Gaussian bumps,
//   out(p) = f(p) + sum_j b_j exp(-|p - q_j|^2 / (2 s^2)),
// whose weights b_j are solved so that every listed point (the grey ones
// included) maps where it should. Tables are laid out as the LUT reader
// expects: for n steps, k is the largest divisor of n not above sqrt(n), tiles
// of n x n texels, n / k tiles per row, red along x and green along y.

#include "resource_png.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vp_res::Image;

constexpr double kPi = 3.14159265358979323846;

// Solves a x = b in place (small, well-conditioned systems).
bool solve(std::vector<double> a, std::vector<double>& b, int n) {
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
        if (std::fabs(a[pivot * n + col]) < 1e-12) return false;
        for (int c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
        std::swap(b[col], b[pivot]);
        for (int r = 0; r < n; ++r) {
            if (r == col) continue;
            const double f = a[r * n + col] / a[col * n + col];
            for (int c = 0; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
            b[r] -= f * b[col];
        }
    }
    for (int i = 0; i < n; ++i) b[i] /= a[i * n + i];
    return true;
}

struct Point {
    double x;
    double y;
};

// f(x) = y0 + (y255 - y0) x / 255 + sum_k a_k sin(k pi x / 255) through the points.
class Curve {
public:
    Curve(double y0, double y255, const std::vector<Point>& points) : y0_(y0), y255_(y255) {
        const int m = static_cast<int>(points.size());
        std::vector<double> a(static_cast<size_t>(m * m));
        std::vector<double> b(static_cast<size_t>(m));
        for (int i = 0; i < m; ++i) {
            for (int k = 0; k < m; ++k) a[i * m + k] = std::sin((k + 1) * kPi * points[i].x / 255.0);
            b[i] = points[i].y - base(points[i].x);
        }
        if (!solve(a, b, m)) std::fprintf(stderr, "curve: singular system\n");
        coefficients_ = b;
    }
    double operator()(double x) const {
        double v = base(x);
        for (size_t k = 0; k < coefficients_.size(); ++k)
            v += coefficients_[k] * std::sin(static_cast<double>(k + 1) * kPi * x / 255.0);
        return v;
    }

private:
    double base(double x) const { return y0_ + (y255_ - y0_) * x / 255.0; }
    double y0_;
    double y255_;
    std::vector<double> coefficients_;
};

using Rgb = std::array<double, 3>;

struct ColourPoint {
    Rgb in;
    Rgb out;
};

// Three axis curves plus Gaussian bumps that pin the listed colours.
class ColourTable {
public:
    ColourTable(std::array<Curve, 3> curves, std::vector<ColourPoint> points, double sigma)
        : curves_(std::move(curves)), points_(std::move(points)), sigma_(sigma) {
        const int m = static_cast<int>(points_.size());
        if (m == 0) return;
        std::vector<double> phi(static_cast<size_t>(m * m));
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j) phi[i * m + j] = bump(points_[i].in, points_[j].in);
        for (int c = 0; c < 3; ++c) {
            std::vector<double> r(static_cast<size_t>(m));
            for (int i = 0; i < m; ++i) r[i] = points_[i].out[c] - curves_[c](points_[i].in[c]);
            if (!solve(phi, r, m)) std::fprintf(stderr, "table: singular system\n");
            weights_[c] = r;
        }
    }
    Rgb operator()(const Rgb& p) const {
        Rgb v;
        for (int c = 0; c < 3; ++c) {
            v[c] = curves_[c](p[c]);
            for (size_t j = 0; j < points_.size(); ++j) v[c] += weights_[c][j] * bump(p, points_[j].in);
        }
        return v;
    }

private:
    double bump(const Rgb& p, const Rgb& q) const {
        double d = 0;
        for (int c = 0; c < 3; ++c) d += (p[c] - q[c]) * (p[c] - q[c]);
        return std::exp(-d / (2.0 * sigma_ * sigma_));
    }
    std::array<Curve, 3> curves_;
    std::vector<ColourPoint> points_;
    double sigma_;
    std::array<std::vector<double>, 3> weights_;
};

uint8_t toByte(double v) {
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return static_cast<uint8_t>(std::lround(v));
}

int tilesK(int n) {
    for (int d = static_cast<int>(std::floor(std::sqrt(static_cast<double>(n)))); d >= 1; --d)
        if (n % d == 0) return d;
    return 1;
}

// An n-step table laid out in tiles, RGBA with opaque alpha.
template <typename Fn>
Image lutImage(const std::string& file, int n, Fn fn) {
    const int k = tilesK(n);
    const int perRow = n / k;
    Image image;
    image.file = file;
    image.width = n * n / k;
    image.height = n * k;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                const double step = 255.0 / (n - 1);
                const Rgb in = {r * step, g * step, b * step};
                const std::array<uint8_t, 4> out = fn(in);
                const int x = (b % perRow) * n + r;
                const int y = (b / perRow) * n + g;
                std::memcpy(&image.pixels[(static_cast<size_t>(y) * image.width + x) * 4], out.data(), 4);
            }
        }
    }
    return image;
}

Image colourLut(const std::string& file, int n, const ColourTable& table) {
    return lutImage(file, n, [&](const Rgb& in) {
        const Rgb v = table(in);
        return std::array<uint8_t, 4>{toByte(v[0]), toByte(v[1]), toByte(v[2]), 255};
    });
}

Curve identityCurve(std::vector<Point> points) { return Curve(0, 255, points); }

// 101: brightening, black and white fixed; grey 65 -> (68, 73, 71),
// 130 -> (143, 146, 148), 194 -> (204, 205, 207).
Image whitenLut() {
    ColourTable table(
        {identityCurve({{65, 68}, {130, 143}, {194, 204}}), identityCurve({{65, 73}, {130, 146}, {194, 205}}),
         identityCurve({{65, 71}, {130, 148}, {194, 207}})},
        {}, 1.0);
    return colourLut("res_101_whiten_lut.png", 64, table);
}

// 102: stronger brightening with a warm tint; grey 65 -> (82, 78, 77),
// 130 -> (170, 163, 165), 194 -> (226, 221, 222); skin (162, 113, 89) ->
// (221, 143, 125) through one bump of s = 24.
Image ruddyLut() {
    const std::vector<Point> r = {{65, 82}, {130, 170}, {194, 226}};
    const std::vector<Point> g = {{65, 78}, {130, 163}, {194, 221}};
    const std::vector<Point> b = {{65, 77}, {130, 165}, {194, 222}};
    std::array<Curve, 3> curves = {identityCurve(r), identityCurve(g), identityCurve(b)};
    std::vector<ColourPoint> points;
    for (int i = 0; i < 3; ++i) {
        const double x = r[i].x;
        points.push_back({{x, x, x}, {r[i].y, g[i].y, b[i].y}});
    }
    points.push_back({{162, 113, 89}, {221, 143, 125}});
    return colourLut("res_102_ruddy_lut.png", 64, ColourTable(curves, points, 24.0));
}

// 103: red = skin probability, 255 * exp(-(du^2 / su^2 + dv^2 / sv^2) / 2) on the
// chroma plane (u = Cr, v = Cb of BT.601 full range), measured from the mean
// chroma of the skin tones (202, 154, 121) and (162, 113, 89) less a plateau of
// 8, so both tones give 255. sv = 14; su on the red side and on the other are
// solved so that greys give 66 and pure red 31. Pure green and blue give 0.
Image skinLut() {
    auto chroma = [](const Rgb& c) {
        const double cb = 128.0 - 0.168736 * c[0] - 0.331264 * c[1] + 0.5 * c[2];
        const double cr = 128.0 + 0.5 * c[0] - 0.418688 * c[1] - 0.081312 * c[2];
        return std::array<double, 2>{cr, cb};
    };
    const auto s1 = chroma({202, 154, 121});
    const auto s2 = chroma({162, 113, 89});
    const double u0 = (s1[0] + s2[0]) / 2;
    const double v0 = (s1[1] + s2[1]) / 2;
    const double plateau = 8.0;
    const double sv = 14.0;
    auto excess = [&](double d) { return std::max(0.0, std::fabs(d) - plateau); };
    auto sideSigma = [&](const Rgb& c, double target) {
        const auto q = chroma(c);
        const double ev = excess(q[1] - v0);
        const double rest = 2.0 * std::log(255.0 / target) - ev * ev / (sv * sv);
        return excess(q[0] - u0) / std::sqrt(rest);
    };
    const double suLow = sideSigma({128, 128, 128}, 66.0);
    const double suHigh = sideSigma({255, 0, 0}, 31.0);
    return lutImage("res_103_skin_lut.png", 64, [&](const Rgb& in) {
        const auto q = chroma(in);
        const double du = q[0] - u0;
        const double eu = excess(du) / (du > 0 ? suHigh : suLow);
        const double ev = excess(q[1] - v0) / sv;
        const double p = 255.0 * std::exp(-0.5 * (eu * eu + ev * ev));
        return std::array<uint8_t, 4>{toByte(p), 0, 0, 255};
    });
}

// 104: the built-in whitening filter, 32 steps: f(x) = x + 18 sin(pi x / 255).
Image builtinWhitenFilter() {
    const Curve c = identityCurve({{127.5, 145.5}});
    return colourLut("res_104_whiten_filter.png", 32, ColourTable({c, c, c}, {}, 1.0));
}

// 106: contrast S-curve, 17 steps: 64 -> 30, 128 -> 143, 191 -> 228.
Image contrastMaxLut() {
    const Curve c = identityCurve({{64, 30}, {128, 143}, {191, 228}});
    return colourLut("res_106_contrast_max_lut.png", 17, ColourTable({c, c, c}, {}, 1.0));
}

// 107: flattening curve, 17 steps: 0 -> 4, 64 -> 90, 128 -> 127, 191 -> 163, 255 -> 230.
Image contrastMinLut() {
    const Curve c(4, 230, {{64, 90}, {128, 127}, {191, 163}});
    return colourLut("res_107_contrast_min_lut.png", 17, ColourTable({c, c, c}, {}, 1.0));
}

// 108: teeth whitening, 16 steps: grey 136 -> 144; yellow (238, 238, 153) ->
// (254, 254, 251) through one bump of s = 40.
Image toothLut() {
    const Curve c = identityCurve({{136, 144}});
    std::vector<ColourPoint> points = {{{136, 136, 136}, {144, 144, 144}}, {{238, 238, 153}, {254, 254, 251}}};
    return colourLut("res_108_tooth_lut.png", 16, ColourTable({c, c, c}, points, 40.0));
}

// Periodic Catmull-Rom through (angle, value) knots sorted by angle.
double periodicSpline(const std::vector<Point>& knots, double angle) {
    const int n = static_cast<int>(knots.size());
    auto knot = [&](int i) {
        const int w = ((i % n) + n) % n;
        const double turns = std::floor(static_cast<double>(i) / n);
        return Point{knots[w].x + turns * 2 * kPi, knots[w].y};
    };
    while (angle < knots[0].x) angle += 2 * kPi;
    while (angle >= knots[0].x + 2 * kPi) angle -= 2 * kPi;
    int i = 0;
    while (i < n - 1 && angle >= knots[i + 1].x) ++i;
    const Point p0 = knot(i - 1), p1 = knot(i), p2 = knot(i + 1), p3 = knot(i + 2);
    const double t = (angle - p1.x) / (p2.x - p1.x);
    // Non-uniform knot spacing: tangents from the neighbouring secants.
    const double m1 = (p2.y - p0.y) / (p2.x - p0.x) * (p2.x - p1.x);
    const double m2 = (p3.y - p1.y) / (p3.x - p1.x) * (p2.x - p1.x);
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p1.y + (t3 - 2 * t2 + t) * m1 + (-2 * t3 + 3 * t2) * p2.y + (t3 - t2) * m2;
}

// Smooth step from 1 (d <= -w) through 0.5 (d = 0) to 0 (d >= w).
double fade(double d, double w) {
    double t = (d + w) / (2 * w);
    if (t <= 0) return 1;
    if (t >= 1) return 0;
    return 1 - t * t * (3 - 2 * t);
}

// 109: face template, 250 x 460, palette with transparency. Alpha is the skin
// of an upright frontal face: a closed contour around (126, 240) through the
// landmark anchors (18, 202), (126, 364) and (228, 208), widest (16 and 236) at
// the cheeks, up to y 76 at the forehead, with fades of 15 to 26 pixels; below
// the chin the neck (x 80..172, down to y 425, fading to the last row) joins it
// along the jaw; its top edge, y = 364 - 0.012 (x - 126)^2, touches the chin
// anchor, where alpha stays at one half. Opaque skin is 254. Red marks
// the two nasolabial bands (x 46..101 and 147..201, y 244..308) as
// 251 sin(pi s) sin(pi t) over each band; a blue patch (x 65..183, y 284..303)
// is not read by the shader. Alpha is stored in steps of 2, red in steps of 8.
Image faceTemplate() {
    const double cx = 126, cy = 240;
    struct Knot {
        double x, y, w;
    };
    const std::vector<Knot> boundary = {
        {236, 255, 15.5}, {202, 330, 16}, {126, 364, 16}, {50, 330, 16},  {16, 255, 15.5},
        {18, 202, 15.5},  {40, 120, 20},  {126, 76, 26},  {212, 120, 20}, {228, 208, 15.5},
    };
    std::vector<Point> radius, width;
    for (const Knot& k : boundary) {
        const double a = std::atan2(k.y - cy, k.x - cx);
        radius.push_back({a, std::hypot(k.x - cx, k.y - cy)});
        width.push_back({a, k.w});
    }
    auto byAngle = [](std::vector<Point>& v) {
        std::sort(v.begin(), v.end(), [](const Point& a, const Point& b) { return a.x < b.x; });
    };
    byAngle(radius);
    byAngle(width);

    Image image;
    image.file = "res_109_face_template.png";
    image.width = 250;
    image.height = 460;
    image.colorType = PNG_COLOR_TYPE_PALETTE;
    // Palette: 0..127 alpha 2i with black; 128..159 red 8(i+1) (last 251) at
    // alpha 254; 160..191 the same with blue 128; 192 blue alone.
    for (int i = 0; i < 128; ++i) {
        image.palette.push_back({0, 0, 0});
        image.trns.push_back(static_cast<uint8_t>(2 * i));
    }
    auto redLevel = [](int i) { return static_cast<uint8_t>(i == 31 ? 251 : 8 * (i + 1)); };
    for (int blue = 0; blue < 2; ++blue) {
        for (int i = 0; i < 32; ++i) {
            image.palette.push_back({redLevel(i), 0, static_cast<png_byte>(blue ? 128 : 0)});
            image.trns.push_back(254);
        }
    }
    image.palette.push_back({0, 0, 128});
    image.trns.push_back(254);

    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double px = x, py = y;
            const double a = std::atan2(py - cy, px - cx);
            const double face =
                fade(std::hypot(px - cx, py - cy) - periodicSpline(radius, a), periodicSpline(width, a));
            // The neck: a band whose top edge lies on the chin and whose sides fade.
            const double neckSide = fade(std::fabs(px - 126) - 46, 12);
            // Rising towards the sides, so the neck meets the jaw without a gap.
            const double neckTop = fade(364 - 0.012 * (px - 126) * (px - 126) - py, 10);
            const double neckBottom = fade(py - 425, 36);
            const double neck = neckSide * neckTop * neckBottom;
            const double alpha = 254.0 * std::max(face, neck);
            int level = static_cast<int>(std::lround(alpha / 2));
            if (level == 0 && alpha > 0.05) level = 1;
            if (level > 127) level = 127;

            double red = 0;
            for (const double x0 : {46.0, 147.0}) {
                const double x1 = x0 == 46.0 ? 101.0 : 201.0;
                if (px > x0 && px < x1 && py > 244 && py < 308)
                    red = 251 * std::sin(kPi * (px - x0) / (x1 - x0)) * std::sin(kPi * (py - 244) / 64.0);
            }
            const bool blue = x >= 65 && x <= 183 && y >= 284 && y <= 303;
            uint8_t index = static_cast<uint8_t>(level);
            const int redIndex = static_cast<int>(std::lround(red / 8)) - 1;
            if (level == 127 && redIndex >= 0) {
                index = static_cast<uint8_t>(128 + (blue ? 32 : 0) + std::min(redIndex, 31));
            } else if (level == 127 && blue) {
                index = 192;
            }
            image.pixels[static_cast<size_t>(y) * image.width + x] = index;
        }
    }
    return image;
}

std::vector<Image> allImages() {
    return {whitenLut(),      ruddyLut(),       skinLut(),  builtinWhitenFilter(),
            contrastMaxLut(), contrastMinLut(), toothLut(), faceTemplate()};
}

}  // namespace

int main(int argc, char** argv) { return vp_res::runResourceTool(argc, argv, allImages()); }
