// The beauty effect on a real photo, through the exported engine loaded as the
// host loads it. Pictures of each run are saved in the test's output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "astronaut_photo.h"
#include "exported_engine.h"
#include "test_pictures.h"

namespace qel::video {
namespace {

// Packed I420 of a frame, planes back to back.
struct I420 {
    int w, h;
    // The luma plane comes first, so entry y * w + x is both the luma of a pixel and its index in
    // the masks of the fixture below.
    std::vector<uint8_t> bytes;
    // Does no bounds check. With w = 512, pixel (3, 2) reads byte 2 * 512 + 3 = 1027.
    uint8_t luma(int x, int yy) const { return bytes[static_cast<size_t>(yy) * w + x]; }
};

I420 toI420(const test::RgbaImage& rgba) { return {rgba.w, rgba.h, test::rgbaToI420(rgba.bytes, rgba.w, rgba.h)}; }

void savePicture(const I420& frame, const std::string& name) {
    test::saveI420Picture(frame.bytes, frame.w, frame.h, name);
}

// Where the face template lies over the frame: the affine map of contour
// points 0, 16 and 32 onto the template's anchors, solved in double.
struct TemplateMap {
    // Two rows of three, row by row: m[0..2] give the template x, m[3..5] the template y.
    double m[6];
    std::array<double, 2> apply(double x, double y) const {
        return {m[0] * x + m[1] * y + m[2], m[3] * x + m[4] * y + m[5]};
    }
};

// Each output row (a, b, c) has to satisfy a * x + b * y + c = anchor at three points, which is a
// 3 x 3 linear system. Needs at least 66 floats in p, and three points that are not on one line:
// otherwise d is 0 and the divisions yield infinities or NaN.
TemplateMap templateMap(const std::vector<float>& p) {
    const double anchorX[3] = {18, 126, 228}, anchorY[3] = {202, 364, 208};
    const int index[3] = {0, 16, 32};
    double a[3][3];
    // Point k sits at p[2k] and p[2k + 1], so point 16 is read from p[32] and p[33]. The constant
    // 1 carries the translation.
    for (int r = 0; r < 3; ++r) a[r][0] = p[2 * index[r]], a[r][1] = p[2 * index[r] + 1], a[r][2] = 1;
    auto det3 = [](double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det3(a);
    TemplateMap map{};
    for (int row = 0; row < 2; ++row) {
        const double* rhs = row == 0 ? anchorX : anchorY;
        for (int c = 0; c < 3; ++c) {  // Cramer's rule
            double b[3][3];
            // Starts again from a for every column, because only column c may hold the right-hand
            // side when the determinant is taken.
            std::memcpy(b, a, sizeof(a));
            for (int r = 0; r < 3; ++r) b[r][c] = rhs[r];
            map.m[row * 3 + c] = det3(b) / d;
        }
    }
    return map;
}

// Even-odd rule: counts how often a ray from the point towards larger x crosses an edge, and an
// odd count means inside. The starting j joins the last point to the first, so an open contour is
// closed by a straight line. An empty polygon gives false, as the loop body never runs.
bool insidePolygon(const std::vector<std::array<double, 2>>& poly, double x, double y) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        // The strict comparison on both ends skips horizontal edges, so the division below never
        // has a zero divisor, and a vertex exactly at height y is not counted by both of its edges
        // when the outline passes through it.
        if ((poly[i][1] > y) != (poly[j][1] > y) &&
            x < (poly[j][0] - poly[i][0]) * (y - poly[i][1]) / (poly[j][1] - poly[i][1]) + poly[i][0]) {
            inside = !inside;
        }
    }
    return inside;
}

class BeautyExportTest : public test::ExportedEngineTest {
protected:
    // The order matters: buildMasks needs the photo size and the points, and the parameters need a
    // loaded engine. A fatal failure here keeps the test body from running.
    void SetUp() override {
        photo_ = test::readPng(test::sourcePath("tests/data/astronaut.png"));
        ASSERT_GT(photo_.w, 0) << "tests/data/astronaut.png";
        landmarks_ = test::astronautLandmarkJson();
        points_ = test::astronautLandmarks();
        // 280 points of two floats each. The mask code indexes up to point 103 without further
        // checks.
        ASSERT_EQ(points_.size(), 560u);
        input_ = toI420(photo_);

        // A fatal assertion inside loadEngine only leaves that function. The wrapper makes SetUp
        // stop too, before engine_ is dereferenced.
        ASSERT_NO_FATAL_FAILURE(loadEngine());
        ASSERT_EQ(engine_->setVideoEffects({101}), 0);
        ASSERT_EQ(engine_->setParameter("face_beauty", R"({"enable_fb":true})"), 0);
        ASSERT_EQ(engine_->setParameter("face_landmark", landmarks_.c_str()), 0);
        buildMasks();
    }

    // Runs two frames with the options (the second sees the mask parts they
    // request) and returns the second result.
    I420 run(const std::string& options) {
        // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(engine_->setParameter("beauty_effect_option", options.c_str()), 0);
        I420 frame = input_;
        for (int i = 0; i < 2; ++i) {
            // processI420 writes its result into the frame, so each pass starts from the untouched
            // input. Otherwise the second pass would retouch an already retouched picture.
            frame = input_;
            EXPECT_EQ(processI420(frame.bytes, frame.w, frame.h), 0);
        }
        return frame;
    }

    // Skin: inside the jaw contour, below the brows and away from eyes and mouth.
    // Outside: pixels whose template position is off the template.
    void buildMasks() {
        std::vector<std::array<double, 2>> contour;
        // Points 0 to 32 run along the jaw only. The closing edge from 32 back to 0 forms the
        // upper limit of the polygon.
        for (int k = 0; k <= 32; ++k) contour.push_back({points_[2 * k], points_[2 * k + 1]});
        // Bounding box of a point range, widened by the margin on all four sides. It starts inside
        // out, so the first point sets all four limits. Points spanning x 100..140 with margin 3
        // give 97..143.
        auto box = [&](int first, int last, double margin) {
            std::array<double, 4> b = {1e9, 1e9, -1e9, -1e9};
            for (int k = first; k <= last; ++k) {
                b[0] = std::min<double>(b[0], points_[2 * k]), b[1] = std::min<double>(b[1], points_[2 * k + 1]);
                b[2] = std::max<double>(b[2], points_[2 * k]), b[3] = std::max<double>(b[3], points_[2 * k + 1]);
            }
            return std::array<double, 4>{b[0] - margin, b[1] - margin, b[2] + margin, b[3] + margin};
        };
        // One box covers a whole range of points, so skin lying between them is dropped as well.
        // The mask loses some skin rather than taking in features.
        const std::array<double, 4> excluded[] = {box(33, 50, 2), box(66, 83, 3), box(84, 103, 3)};
        const TemplateMap map = templateMap(points_);
        skin_.assign(static_cast<size_t>(photo_.w) * photo_.h, false);
        outside_.assign(skin_.size(), false);
        for (int y = 0; y < photo_.h; ++y) {
            for (int x = 0; x < photo_.w; ++x) {
                // Tests the pixel centre, half a pixel from the integer corner.
                const double cx = x + 0.5, cy = y + 0.5;
                bool isSkin = insidePolygon(contour, cx, cy);
                for (const auto& b : excluded)
                    isSkin = isSkin && !(cx >= b[0] && cx <= b[2] && cy >= b[1] && cy <= b[3]);
                skin_[static_cast<size_t>(y) * photo_.w + x] = isSkin;
                const auto t = map.apply(cx, cy);
                // The template's own border still counts as on it: t = (250, 460) is not outside,
                // t = (125, 461) is. A pixel can be in neither mask, such as one over an eye.
                outside_[static_cast<size_t>(y) * photo_.w + x] = t[0] < 0 || t[0] > 250 || t[1] < 0 || t[1] > 460;
            }
        }
    }

    // Mean squared difference from the 3x3 mean, over the skin pixels.
    double highFrequencyEnergy(const I420& f) const {
        double sum = 0;
        int count = 0;
        // Leaves out the one-pixel frame border, so the 3x3 window stays within the plane.
        for (int y = 1; y + 1 < f.h; ++y) {
            for (int x = 1; x + 1 < f.w; ++x) {
                if (!skin_[static_cast<size_t>(y) * f.w + x]) continue;
                double mean = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    // The centre is part of the mean. A single pixel 9 levels above a flat area
                    // raises its mean by 1, differs from it by 8 and adds 64 to the sum.
                    for (int dx = -1; dx <= 1; ++dx) mean += f.luma(x + dx, y + dy) / 9.0;
                }
                sum += std::pow(f.luma(x, y) - mean, 2);
                ++count;
            }
        }
        // An empty mask gives 0 instead of a division by zero.
        return sum / std::max(count, 1);
    }
    double meanSkinLuma(const I420& f) const {
        double sum = 0;
        int count = 0;
        for (size_t i = 0; i < skin_.size(); ++i) {
            if (skin_[i]) sum += f.bytes[i], ++count;
        }
        return sum / std::max(count, 1);
    }
    // Largest absolute luma difference over the mask, or over the whole frame when where is null.
    // The loop ends at skin_.size(), which is w * h, so the chroma planes that follow are not
    // compared.
    int maxLumaChange(const I420& a, const I420& b, const std::vector<bool>* where) const {
        int worst = 0;
        for (size_t i = 0; i < skin_.size(); ++i) {
            // Both bytes are promoted to int before the subtraction, so 3 - 5 is -2 and counts as
            // 2 instead of wrapping.
            if (where == nullptr || (*where)[i]) worst = std::max(worst, std::abs(a.bytes[i] - b.bytes[i]));
        }
        return worst;
    }

    test::RgbaImage photo_;
    std::string landmarks_;
    std::vector<float> points_;
    // The unprocessed frame: the start of each pass in run and the reference for the comparisons.
    // It must stay unchanged.
    I420 input_{};
    // Both hold one entry per photo pixel, row by row, in the order of the luma plane.
    std::vector<bool> skin_, outside_;
};

// enable stays true, so this checks zero strengths and not a disabled effect. The next two strings
// each change one strength from here, which ties a measured change to that strength.
constexpr char kAllOff[] =
    R"({"enable":true,"smoothness":0.0,"lightness":0.0,"redness":0.0,"sharpness":0.0,"contrast":1})";
constexpr char kSmoothOnly[] =
    R"({"enable":true,"smoothness":1.0,"lightness":0.0,"redness":0.0,"sharpness":0.0,"contrast":1})";
constexpr char kWhitenOnly[] =
    R"({"enable":true,"smoothness":0.0,"lightness":1.0,"redness":0.0,"sharpness":0.0,"contrast":1})";
constexpr char kDefaults[] =
    R"({"enable":true,"smoothness":0.8,"lightness":0.3,"redness":0.3,"sharpness":0.3,"contrast":1})";

TEST_F(BeautyExportTest, RetouchesTheFaceOfARealPhoto) {
    savePicture(input_, "astronaut.before");

    // Luma only: the chain's own YUV -> RGBA -> YUV conversion moves chroma at
    // sharp colour edges (the flag) whatever the effect draws.
    const I420 off = run(kAllOff);
    EXPECT_LE(maxLumaChange(input_, off, nullptr), 1) << "every strength 0";

    const I420 smoothed = run(kSmoothOnly);
    savePicture(smoothed, "astronaut.smoothed");
    const double before = highFrequencyEnergy(input_);
    const double after = highFrequencyEnergy(smoothed);
    // Flat skin has little energy against its 3x3 mean, so smoothing has to lower it by more than
    // a quarter: from 12, say, to below 9. An empty skin mask fails here, since 0 is not less than
    // 0.
    EXPECT_LT(after, 0.75 * before) << "high-frequency energy of the skin: " << before << " -> " << after;
    EXPECT_LE(maxLumaChange(input_, smoothed, &outside_), 2) << "outside the face template";
    // Without this, an effect that draws nothing would still pass the check outside the template.
    EXPECT_GT(maxLumaChange(input_, smoothed, &skin_), 2) << "the skin did change";

    const I420 whitened = run(kWhitenOnly);
    savePicture(whitened, "astronaut.whitened");
    // In levels of the 0..255 luma range, averaged over the skin.
    EXPECT_GT(meanSkinLuma(whitened), meanSkinLuma(input_) + 5.0);

    // Set only after the measured runs, so the figures above come from beauty_effect_option alone.
    // The pictures from here on are saved for viewing and not compared.
    ASSERT_EQ(engine_->setParameter("face_buffing_option",
                                    R"({"brighten_eye":0.6,"eye_pouch":0.6,"nasolabial_fold":0.6,"whiten_teeth":0.6})"),
              0);
    savePicture(run(kDefaults), "astronaut.retouched");

    // The debug view shows the face mask and the template where they land.
    ASSERT_EQ(engine_->setParameter("debug_param", R"({"show_basicbeauty_facemask":true})"), 0);
    savePicture(run(kDefaults), "astronaut.mask_view");
}

}  // namespace
}  // namespace qel::video
