// Makes the sample makeup material set, or checks that the committed files
// hold exactly what it makes.
//
//   makeup_sample_generator write  <folder>   writes every PNG and anchor text
//   makeup_sample_generator verify <folder>   fails when a file differs
//
// Every component is drawn on one reference face: the 280 landmark points of
// the trained layout (106-point set, then the 174-point set), built here from
// smooth curves on a 2000 x 2000 canvas (face 1000 wide, eye line at y = 800).
// A component's image covers the rectangle the makeup effect derives from the
// reference face for that component's region, scaled down, and its anchor text
// holds the region's landmark anchors in that image's pixels. The effect fits
// the anchors to the same anchors of a real face, so the artwork lands where
// it was drawn on the reference face.

#include <png.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "face/makeup_components.h"
#include "face/makeup_regions.h"

namespace {

using qel::video::MakeupPoint;
using qel::video::MakeupRegion;

constexpr double kPi = 3.14159265358979323846;
constexpr int kCanvas = 2000;
constexpr double kCx = 1000.0;  // face centre
constexpr double kEyeLine = 800.0;

struct Rgba {
    double r, g, b, a;  // 0..255
};

// --- the reference face -----------------------------------------------------

struct Brow {
    double sign;  // -1 image-left brow, +1 image-right
    double x(double u) const { return kCx + sign * (90.0 + 310.0 * u); }
    double centre(double u) const { return kEyeLine - 130.0 - 40.0 * std::sin(0.75 * kPi * u) + 25.0 * u * u; }
    double thickness(double u) const { return 48.0 - 30.0 * u; }
    MakeupPoint upper(double u) const { return pt(x(u), centre(u) - thickness(u) / 2); }
    MakeupPoint lower(double u) const { return pt(x(u), centre(u) + thickness(u) / 2); }
    MakeupPoint mid(double u) const { return pt(x(u), centre(u)); }
    static MakeupPoint pt(double x, double y) { return {static_cast<float>(x), static_cast<float>(y)}; }
};

struct Eye {
    double cx;
    static constexpr double kHalfWidth = 105.0;
    static constexpr double kUpper = 42.0;
    static constexpr double kLower = 26.0;
    double x(double t) const { return cx - kHalfWidth + 2 * kHalfWidth * t; }
    double t(double px) const { return (px - (cx - kHalfWidth)) / (2 * kHalfWidth); }
    double upperY(double t) const { return kEyeLine - kUpper * std::sin(kPi * std::clamp(t, 0.0, 1.0)); }
    double lowerY(double t) const { return kEyeLine + kLower * std::sin(kPi * std::clamp(t, 0.0, 1.0)); }
    MakeupPoint upper(double t) const { return Brow::pt(x(t), upperY(t)); }
    MakeupPoint lower(double t) const { return Brow::pt(x(t), lowerY(t)); }
};

constexpr Brow kLeftBrow{-1.0};
constexpr Brow kRightBrow{1.0};
constexpr Eye kLeftEye{kCx - 230.0};
constexpr Eye kRightEye{kCx + 230.0};

struct Lips {
    static constexpr double kY = kEyeLine + 430.0;
    static constexpr double kOuterHalf = 210.0;
    static constexpr double kInnerHalf = 190.0;
    static double outerUpper(double s) {
        return kY - 62.0 * std::pow(1 - s * s, 0.8) + 22.0 * std::exp(-(s / 0.16) * (s / 0.16));
    }
    static double outerLower(double s) { return kY + 85.0 * std::pow(1 - s * s, 0.7); }
    static double innerUpper(double s) { return kY - 8.0 * (1 - s * s); }
    static double innerLower(double s) { return kY + 8.0 * (1 - s * s); }
    // The j-th of the 15 points between the corners of a lip edge.
    static double s(int j) { return -1.0 + 2.0 * (j + 1) / 16.0; }
};

std::vector<MakeupPoint> referenceFace() {
    std::vector<MakeupPoint> p(280);
    auto set = [&](int i, double x, double y) { p[static_cast<size_t>(i)] = Brow::pt(x, y); };
    // Contour from the image-left end at eye height over the chin to the right end.
    for (int i = 0; i <= 32; ++i) {
        const double a = kPi * i / 32.0;
        set(i, kCx - 500.0 * std::cos(a), kEyeLine + 760.0 * std::sin(a));
    }
    // Brows of the 106-point set.
    const double upperU[] = {0.75, 0.5, 0.25, 0.0};
    p[33] = kLeftBrow.mid(1.0);
    for (int k = 0; k < 4; ++k) p[static_cast<size_t>(34 + k)] = kLeftBrow.upper(upperU[k]);
    for (int k = 0; k < 4; ++k) p[static_cast<size_t>(38 + k)] = kLeftBrow.lower(upperU[3 - k]);
    for (int k = 0; k < 4; ++k) p[static_cast<size_t>(42 + k)] = kRightBrow.upper(upperU[3 - k]);
    p[46] = kRightBrow.mid(1.0);
    for (int k = 0; k < 4; ++k) p[static_cast<size_t>(47 + k)] = kRightBrow.lower(upperU[k]);
    // Nose bridge, sides, nostrils.
    set(51, kCx, kEyeLine - 20);
    set(52, kCx, kEyeLine + 80);
    set(53, kCx, kEyeLine + 180);
    set(54, kCx, kEyeLine + 285);
    const double side[][2] = {{45, 60}, {55, 130}, {65, 200}, {90, 260}, {60, 300}};
    for (int k = 0; k < 5; ++k) {
        set(55 + k, kCx - side[k][0], kEyeLine + side[k][1]);
        set(65 - k, kCx + side[k][0], kEyeLine + side[k][1]);
    }
    set(60, kCx, kEyeLine + 315);
    // Eyes of the 106-point set: corner, upper lid, corner, lower lid back, centre.
    for (int e = 0; e < 2; ++e) {
        const Eye& eye = e == 0 ? kLeftEye : kRightEye;
        const int first = e == 0 ? 66 : 75;
        p[static_cast<size_t>(first)] = eye.upper(0.0);
        for (int k = 1; k <= 3; ++k) p[static_cast<size_t>(first + k)] = eye.upper(k / 4.0);
        p[static_cast<size_t>(first + 4)] = eye.upper(1.0);
        for (int k = 1; k <= 3; ++k) p[static_cast<size_t>(first + 4 + k)] = eye.lower(1.0 - k / 4.0);
        set(first + 8, eye.cx, kEyeLine);
        set(104 + e, eye.cx, kEyeLine);
    }
    // Lips of the 106-point set.
    set(84, kCx - Lips::kOuterHalf, Lips::kY);
    for (int k = 1; k <= 5; ++k) {
        const double s = -1.0 + k / 3.0;
        set(84 + k, kCx + Lips::kOuterHalf * s, Lips::outerUpper(s));
        set(96 - k, kCx + Lips::kOuterHalf * s, Lips::outerLower(s));
    }
    set(90, kCx + Lips::kOuterHalf, Lips::kY);
    set(96, kCx - Lips::kInnerHalf, Lips::kY);
    for (int k = 1; k <= 3; ++k) {
        const double s = -1.0 + k / 2.0;
        set(96 + k, kCx + Lips::kInnerHalf * s, Lips::innerUpper(s));
        set(104 - k, kCx + Lips::kInnerHalf * s, Lips::innerLower(s));
    }
    set(100, kCx + Lips::kInnerHalf, Lips::kY);

    // 174-point set. Brows: inner end, upper edge inner to outer, lower edge.
    for (int b = 0; b < 2; ++b) {
        const Brow& brow = b == 0 ? kLeftBrow : kRightBrow;
        const int first = 106 + 13 * b;
        p[static_cast<size_t>(first)] = brow.mid(0.0);
        for (int k = 1; k <= 6; ++k) {
            p[static_cast<size_t>(first + k)] = brow.upper(k / 6.0);
            p[static_cast<size_t>(first + 6 + k)] = brow.lower(k / 6.0);
        }
    }
    // Eyes: left corner, upper lid, right corner, lower lid right to left.
    for (int e = 0; e < 2; ++e) {
        const Eye& eye = e == 0 ? kLeftEye : kRightEye;
        const int first = 132 + 22 * e;
        for (int k = 0; k <= 11; ++k) p[static_cast<size_t>(first + k)] = eye.upper(k / 11.0);
        for (int k = 12; k <= 21; ++k) p[static_cast<size_t>(first + k)] = eye.lower(1.0 - (k - 11) / 11.0);
    }
    // Upper face outline from the contour's right end over the forehead.
    for (int k = 0; k < 25; ++k) {
        const double a = kPi * (k + 1) / 26.0;
        set(176 + k, kCx + 500.0 * std::cos(a), kEyeLine - 620.0 * std::sin(a));
    }
    for (int k = 0; k < 7; ++k) set(201 + k, kCx, kEyeLine - 20 + 50.0 * k);
    for (int k = 0; k < 8; ++k) {
        const double a = kPi * (k + 0.5) / 8.0;
        set(208 + k, kCx - 90.0 * std::cos(a), kEyeLine + 260 + 50.0 * std::sin(a));
    }
    // Lips, k = point - 216.
    for (int j = 0; j < 15; ++j) {
        const double s = Lips::s(j);
        set(216 + j, kCx + Lips::kOuterHalf * s, Lips::outerUpper(s));
        set(216 + 15 + j, kCx + Lips::kInnerHalf * s, Lips::innerUpper(s));
        set(216 + 30 + j, kCx + Lips::kInnerHalf * s, Lips::innerLower(s));
        set(216 + 45 + j, kCx + Lips::kOuterHalf * s, Lips::outerLower(s));
    }
    set(216 + 60, kCx - Lips::kOuterHalf, Lips::kY);
    set(216 + 61, kCx + Lips::kOuterHalf, Lips::kY);
    set(216 + 62, kCx - Lips::kInnerHalf, Lips::kY);
    set(216 + 63, kCx + Lips::kInnerHalf, Lips::kY);
    return p;
}

// --- artwork ------------------------------------------------------------------

double smooth(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double gauss(double d, double sigma) { return std::exp(-0.5 * (d / sigma) * (d / sigma)); }

// A repeatable value in [0, 1) per integer cell.
double cellNoise(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xffffu) / 65536.0;
}

using Paint = std::function<Rgba(double x, double y)>;

// A soft rose gradient low on each cheek, clear of the lower rims of glasses;
// a deep colour at low density tints darker skin instead of paling it.
Rgba blush(double x, double y) {
    const double cheekY = kEyeLine + 300.0;
    double a = 0;
    for (double side : {-1.0, 1.0}) {
        const double dx = (x - (kCx + side * 295.0)) / 135.0;
        const double dy = (y - cheekY - 0.25 * side * (x - (kCx + side * 295.0))) / 85.0;
        a = std::max(a, std::exp(-0.5 * (dx * dx + dy * dy)));
    }
    return {188, 64, 86, 78 * std::pow(a, 1.3)};
}

Rgba facial(double x, double y) {
    // Shade along the sides of the face, light down the nose bridge.
    double shade = 0;
    for (double side : {-1.0, 1.0}) {
        shade = std::max(shade, gauss(x - (kCx + side * 410.0), 45.0) * gauss(y - (kEyeLine + 260.0), 150.0));
    }
    const double light = gauss(x - kCx, 22.0) * smooth(kEyeLine - 40, kEyeLine + 20, y) *
                         (1 - smooth(kEyeLine + 200, kEyeLine + 270, y));
    if (light > shade) return {200, 196, 192, 90 * light};
    return {120, 90, 75, 150 * shade};
}

Rgba eyebrow(const Brow& brow, double x, double y) {
    const double u = (x - brow.x(0.0)) / (brow.x(1.0) - brow.x(0.0));
    if (u < -0.08 || u > 1.08) return {0, 0, 0, 0};
    const double uc = std::clamp(u, 0.0, 1.0);
    const double half = brow.thickness(uc) / 2;
    const double edge = 1 - smooth(half - 6, half + 5, std::fabs(y - brow.centre(uc)));
    // Soft at the inner end, tapering to the tail.
    const double ends = smooth(-0.08, 0.12, u) * (1 - smooth(0.9, 1.08, u));
    // Fine hair strokes slanting outwards and up.
    const double hair = 0.8 + 0.2 * std::sin((x * brow.sign * 0.55 + y * 0.85) * 0.45);
    return {70, 50, 38, 190 * edge * ends * hair};
}

Rgba eyeshadow(const Eye& eye, double x, double y) {
    const double t = eye.t(x);
    const double lid = eye.upperY(t);
    const double above = lid - y;  // above the lid when positive
    if (above < -6) return {0, 0, 0, 0};
    const double spread = gauss(t - 0.55, 0.42);
    return {170, 100, 130, 190 * gauss(above, 48.0) * spread * smooth(-6, 2, above)};
}

// Distance from (x, y) to a quadratic curve from p0 over c to p1, and where
// along it (0 at p0) the nearest point lies; sampled, the curves are short.
std::pair<double, double> curveDistance(double x, double y, const double p0[2], const double c[2], const double p1[2]) {
    double best = 1e9, at = 0;
    constexpr int kSteps = 24;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        const double u = 1 - t;
        const double px = u * u * p0[0] + 2 * u * t * c[0] + t * t * p1[0];
        const double py = u * u * p0[1] + 2 * u * t * c[1] + t * t * p1[1];
        const double d = std::hypot(x - px, y - py);
        if (d < best) {
            best = d;
            at = t;
        }
    }
    return {best, at};
}

// A thin liner on the lash line and tapered lashes rising from it, curling
// outwards, longest at the outer third.
Rgba eyelash(const Eye& eye, double x, double y) {
    const double t = eye.t(x);
    double a = 0;
    if (t >= -0.04 && t <= 1.06) {
        const double tc = std::clamp(t, 0.0, 1.0);
        const double width = 2.0 + 5.0 * std::sin(kPi * std::clamp(tc, 0.05, 0.95));  // thickest mid-lid
        const double above = eye.upperY(tc) - y;                                      // up from the lid
        a = smooth(-2.5, 0.5, above) * (1 - smooth(width - 1.5, width + 1.5, above)) * smooth(-0.04, 0.06, t) *
            (1 - smooth(0.96, 1.06, t));
    }
    const bool leftEye = eye.cx < kCx;
    constexpr int kLashes = 34;
    for (int i = 0; i < kLashes; ++i) {
        // Inner (0) to outer (1) corner, spaced unevenly as real lashes are.
        const double ti = std::clamp((i + 0.2 + 0.6 * cellNoise(i, 3)) / kLashes, 0.0, 1.0);
        const double tl = leftEye ? 1.0 - ti : ti;  // along the lid, left to right
        const double outward = leftEye ? -1.0 : 1.0;
        const double length = (11.0 + 20.0 * std::pow(ti, 1.3)) * (0.75 + 0.4 * cellNoise(i, 7)) *
                              smooth(-0.1, 0.25, ti) * (1 - 0.5 * smooth(0.85, 1.0, ti));
        const MakeupPoint root = eye.upper(tl);
        const double p0[2] = {root.x, root.y + 0.5};
        const double lean = outward * (0.1 + 0.8 * ti);
        const double p1[2] = {root.x + lean * length * 0.9, root.y - length * 0.85};
        const double c[2] = {root.x + lean * length * 0.15, root.y - length * 0.8};
        if (std::fabs(x - root.x) > length + 4 || y > root.y + 3 || y < root.y - length - 3) continue;
        const auto [d, along] = curveDistance(x, y, p0, c, p1);
        const double halfWidth = 1.7 * (1 - along) + 0.3;  // tapered
        a = std::max(a, (1 - smooth(halfWidth - 0.7, halfWidth + 0.7, d)) * (1 - 0.45 * along));
    }
    return {24, 18, 15, 230 * a};
}

// A coloured contact: dark pupil, a bright iris ring with fine radial streaks
// and a darker limbal ring. Blended by brightness, it keeps the eye's own hue.
Rgba pupil(const Eye& eye, double x, double y) {
    const double dx = x - eye.cx, dy = y - kEyeLine;
    const double d = std::hypot(dx, dy);
    constexpr double kIris = 37.0;
    const double streak = 0.5 + 0.5 * std::sin(std::atan2(dy, dx) * 23.0);
    // Values near an iris's own, so the eye's hue and grain are not blown up.
    double v = 0.3 + 0.05 * streak * smooth(12, 20, d) + 0.05 * smooth(12, 30, d);
    v = v * smooth(9.0, 13.0, d) + 0.07 * (1 - smooth(9.0, 13.0, d));                          // pupil
    v = v * (1 - smooth(kIris - 12, kIris - 3, d)) + 0.17 * smooth(kIris - 12, kIris - 3, d);  // limbal ring
    const double value = 255 * v;
    return {value, value * 0.8, value * 0.62, 200 * (1 - smooth(kIris - 5, kIris + 2, d))};
}

// Under-eye ("wocan"): multiplied, it cannot lighten, so it draws the soft
// shadow line under the band below the lower lid, which makes the band read
// as a raised, lighter roll.
Rgba wocan(const Eye& eye, double x, double y) {
    const double t = eye.t(x);
    if (t < -0.15 || t > 1.15) return {0, 0, 0, 0};
    const double tc = std::clamp(t, 0.0, 1.0);
    const double below = y - eye.lowerY(tc);
    const double band = 24.0 + 10.0 * std::sin(kPi * tc);  // height of the roll
    const double along = smooth(-0.15, 0.2, t) * (1 - smooth(0.8, 1.15, t));
    const double shadow = gauss(below - band - 9.0, 12.0) * along;
    return {170, 128, 118, 170 * shadow};
}

// Shimmer on the lid: a faint pearly wash with soft, scattered glints.
Rgba screenEyeshadow(const Eye& eye, double x, double y) {
    const double t = eye.t(x);
    const double above = eye.upperY(std::clamp(t, 0.0, 1.0)) - y;
    if (t < -0.05 || t > 1.05 || above < -2 || above > 64) return {0, 0, 0, 0};
    const double wash = gauss(above - 18.0, 16.0) * smooth(-0.05, 0.15, t) * (1 - smooth(0.85, 1.05, t));
    constexpr double kCell = 14.0;
    double glint = 0;
    const int cx = static_cast<int>(std::floor(x / kCell)), cy = static_cast<int>(std::floor(y / kCell));
    for (int j = cy - 1; j <= cy + 1; ++j) {
        for (int i = cx - 1; i <= cx + 1; ++i) {
            if (cellNoise(i, j) > 0.45) continue;
            const double gx = (i + cellNoise(i + 101, j)) * kCell, gy = (j + cellNoise(i, j + 57)) * kCell;
            glint = std::max(glint, gauss(std::hypot(x - gx, y - gy), 2.6) * (0.3 + 0.7 * cellNoise(i + 7, j + 3)));
        }
    }
    return {252, 240, 222, 255 * std::min(1.0, wash * (0.22 + 0.3 * glint))};
}

// Both lips with soft edges, a little deeper towards the outline and lighter
// where the lower lip catches the light; the mouth line stays open.
Rgba lip(double x, double y) {
    const double s = (x - kCx) / Lips::kOuterHalf;
    if (std::fabs(s) >= 1.04) return {0, 0, 0, 0};
    const double sc = std::clamp(s, -0.999, 0.999);
    const double top = Lips::outerUpper(sc);
    const double bottom = Lips::outerLower(sc);
    const double corners = 1 - smooth(0.9, 1.04, std::fabs(s));
    double a = smooth(top - 5, top + 5, y) * (1 - smooth(bottom - 6, bottom + 6, y)) * corners;
    const double si = (x - kCx) / Lips::kInnerHalf;
    if (std::fabs(si) < 1) {
        const double gap = smooth(Lips::innerUpper(si) - 3, Lips::innerUpper(si) + 1, y) *
                           (1 - smooth(Lips::innerLower(si) - 1, Lips::innerLower(si) + 3, y));
        a *= 1 - gap;
    }
    const double rim = std::min(std::fabs(y - top), std::fabs(bottom - y));
    const double deep = 1 - smooth(4, 22, rim);
    const double light = gauss(y - (Lips::kY + 38), 14.0) * gauss(s, 0.3);
    return {200 - 25 * deep + 30 * light, 62 - 12 * deep + 40 * light, 80 - 10 * deep + 40 * light, 225 * a};
}

// --- files ----------------------------------------------------------------------

struct Sample {
    int id;
    double scale;  // image pixels per reference-face unit
    Paint paint;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

void render(const Sample& sample, const std::vector<MakeupPoint>& face, Image& image, std::string& anchors) {
    MakeupRegion region;
    qel::video::computeMakeupRegion(face, qel::video::makeupRegionClassOf(sample.id), kCanvas, kCanvas, 0, region,
                                    nullptr);
    image.width = static_cast<int>(std::lround(region.width * sample.scale));
    image.height = static_cast<int>(std::lround(region.height * sample.scale));
    image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    for (int v = 0; v < image.height; ++v) {
        for (int u = 0; u < image.width; ++u) {
            const double x = region.x + (u + 0.5) / sample.scale;
            const double y = region.y + (v + 0.5) / sample.scale;
            const Rgba c = sample.paint(x, y);
            uint8_t* px = &image.rgba[(static_cast<size_t>(v) * image.width + u) * 4];
            px[0] = toByte(c.r);
            px[1] = toByte(c.g);
            px[2] = toByte(c.b);
            px[3] = toByte(c.a);
        }
    }
    anchors.clear();
    char number[32];
    for (const MakeupPoint& p : region.localPoints) {
        for (double value : {p.x * sample.scale, p.y * sample.scale}) {
            const auto end = std::to_chars(number, number + sizeof(number), value, std::chars_format::fixed, 2).ptr;
            anchors.append(number, end).push_back(' ');
        }
        anchors.back() = '\n';
    }
}

bool writePng(const std::string& path, const Image& image) {
    png_image writer;
    std::memset(&writer, 0, sizeof(writer));
    writer.version = PNG_IMAGE_VERSION;
    writer.width = static_cast<png_uint_32>(image.width);
    writer.height = static_cast<png_uint_32>(image.height);
    writer.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&writer, path.c_str(), 0, image.rgba.data(), 0, nullptr) != 0;
}

bool readPng(const std::string& path, Image& image) {
    png_image reader;
    std::memset(&reader, 0, sizeof(reader));
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str())) return false;
    reader.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(reader.width);
    image.height = static_cast<int>(reader.height);
    image.rgba.assign(PNG_IMAGE_SIZE(reader), 0);
    const bool ok = png_image_finish_read(&reader, nullptr, image.rgba.data(), 0, nullptr) != 0;
    png_image_free(&reader);
    return ok;
}

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::vector<Sample> samples() {
    using namespace qel::video;
    auto eye = [](const Eye& e, Rgba (*f)(const Eye&, double, double)) {
        return [&e, f](double x, double y) { return f(e, x, y); };
    };
    return {
        {kMakeupBlush, 0.2, blush},
        {kMakeupFacial, 0.2, facial},
        {kMakeupEyebrowLeft, 0.5, [](double x, double y) { return eyebrow(kLeftBrow, x, y); }},
        {kMakeupEyebrowRight, 0.5, [](double x, double y) { return eyebrow(kRightBrow, x, y); }},
        {kMakeupEyeshadowLeft, 0.4, eye(kLeftEye, eyeshadow)},
        {kMakeupEyeshadowRight, 0.4, eye(kRightEye, eyeshadow)},
        {kMakeupEyelashLeft, 0.4, eye(kLeftEye, eyelash)},
        {kMakeupEyelashRight, 0.4, eye(kRightEye, eyelash)},
        {kMakeupPupilLeft, 0.4, eye(kLeftEye, pupil)},
        {kMakeupPupilRight, 0.4, eye(kRightEye, pupil)},
        {kMakeupWocanLeft, 0.4, eye(kLeftEye, wocan)},
        {kMakeupWocanRight, 0.4, eye(kRightEye, wocan)},
        {kMakeupScreenEyeshadowLeft, 0.4, eye(kLeftEye, screenEyeshadow)},
        {kMakeupScreenEyeshadowRight, 0.4, eye(kRightEye, screenEyeshadow)},
        {kMakeupLip, 0.4, lip},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "verify") != 0)) {
        std::fprintf(stderr, "usage: %s write|verify <folder>\n", argv[0]);
        return 2;
    }
    const bool write = std::strcmp(argv[1], "write") == 0;
    const std::string folder = argv[2];
    const std::vector<MakeupPoint> face = referenceFace();
    constexpr int kStyle = 1;
    int failures = 0;
    for (const Sample& sample : samples()) {
        const qel::video::MakeupComponentInfo* info = qel::video::makeupComponentInfo(sample.id);
        const std::string stem = folder + std::string(info->base) + std::to_string(kStyle);
        Image image;
        std::string anchors;
        render(sample, face, image, anchors);
        if (write) {
            std::ofstream txt(stem + ".txt", std::ios::binary);
            txt << anchors;
            if (!writePng(stem + ".png", image) || !txt) {
                std::fprintf(stderr, "cannot write %s\n", stem.c_str());
                ++failures;
            }
            continue;
        }
        Image committed;
        std::string committedAnchors;
        if (!readPng(stem + ".png", committed) || committed.width != image.width || committed.height != image.height ||
            committed.rgba != image.rgba) {
            std::fprintf(stderr, "%s.png differs from the generator\n", stem.c_str());
            ++failures;
        }
        if (!readText(stem + ".txt", committedAnchors) || committedAnchors != anchors) {
            std::fprintf(stderr, "%s.txt differs from the generator\n", stem.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
