/*
 * Runs the makeup effect through the exported engine and measures, in pixels, where its colour
 * lands. Material root, landmarks and makeup options go in as JSON text, the options before each
 * frame. A frame is converted to I420, processed in place and converted back, and is compared with
 * one that went the same way with no component on, so that conversion losses do not count as
 * makeup. The small astronaut frame checks lips and cheeks; a 1280 x 720 smile checks teeth, eyes,
 * under-eye and lashes against rings built from the landmarks.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "astronaut_photo.h"
#include "exported_engine.h"
#include "test_pictures.h"

namespace {

using qel::video::test::kFrameHeight;
using qel::video::test::kFrameWidth;
using qel::video::test::outputPath;
using qel::video::test::readFile;
using qel::video::test::sourcePath;
using qel::video::test::writePng;

constexpr int kMakeupEffect = 203;
constexpr int kW = kFrameWidth;
constexpr int kH = kFrameHeight;
// A pixel counts as made up when a channel moved by more than this.
constexpr int kChangeThreshold = 6;

// Points of the outer lip ring of the 106-point set, in ring order.
std::vector<std::pair<float, float>> outerLip(const std::vector<float>& l) {
    std::vector<std::pair<float, float>> ring;
    for (int i = 84; i <= 95; ++i) ring.emplace_back(l[2 * i], l[2 * i + 1]);
    return ring;
}

// Even-odd rule: counts the edges that cross the row of y to the right of x, and an odd count
// means inside. For the square (0,0), (4,0), (4,4), (0,4) and the point (2,1), the edge at x = 4
// flips the flag and the edge at x = 0 does not, so the result is true. An empty ring gives false,
// because the loop does not run.
bool inside(const std::vector<std::pair<float, float>>& ring, float x, float y) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto [xi, yi] = ring[i];
        const auto [xj, yj] = ring[j];
        // The first test also drops horizontal edges, so yj - yi is not zero in the division.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// The engine with the makeup effect alone, the sample set and one face.
class MakeupEngineTest : public qel::video::test::ExportedEngineTest {
protected:
    // A failed ASSERT inside a helper returns only from that helper, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE, as it does for loadEngine. The engine has to be loaded before the
    // calls that set its effect and parameters.
    void startMakeup(const std::string& landmarkJson) {
        ASSERT_NO_FATAL_FAILURE(loadEngine());
        ASSERT_EQ(engine_->setVideoEffects({kMakeupEffect}), 0);
        const std::string root = "{\"makeup_root\":\"" + sourcePath("samples/makeup") + "\"}";
        ASSERT_EQ(engine_->setParameter("engine_param", root.c_str()), 0);
        ASSERT_EQ(engine_->setParameter("face_landmark", landmarkJson.c_str()), 0);
    }
};

class MakeupThroughTheExportedEngine : public MakeupEngineTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startMakeup(qel::video::test::astronautLandmarkJson()));
        const qel::video::test::RgbaImage photo = qel::video::test::readPng(sourcePath("tests/data/astronaut.png"));
        ASSERT_EQ(photo.w, 320);
        ASSERT_GE(photo.h, kH);
        photo_ = photo.bytes;
        // Cutting the vector to kH rows drops the bottom of the photo; that works because its rows
        // are as wide as the frame's.
        photo_.resize(static_cast<size_t>(kW) * kH * 4);
        landmarks_ = qel::video::test::astronautLandmarks();
    }

    // The photo through the engine as an I420 frame, back as RGBA.
    std::vector<uint8_t> process(const std::string& options) {
        EXPECT_EQ(engine_->setParameter("makeup_options", options.c_str()), 0);
        std::vector<uint8_t> yuv = qel::video::test::rgbaToI420(photo_, kW, kH);
        EXPECT_EQ(processI420(yuv, kW, kH), 0);
        return qel::video::test::i420ToRgba(yuv, kW, kH);
    }

    // Settings keep keys between calls: every component is named, those not
    // listed in `on` with style 0.
    static std::string options(std::initializer_list<const char*> on) {
        std::string json = "{\"enable_mu\":true";
        for (const char* c : {"blush", "lip", "facial", "brow", "shadow", "lash", "pupil", "wocan"}) {
            const bool wanted =
                std::find_if(on.begin(), on.end(), [&](const char* o) { return std::strcmp(o, c) == 0; }) != on.end();
            // With only lip wanted this adds a lipStyle of 1, and for the other seven a style of 0
            // at the same strength of 1.0, which leaves them off.
            json += std::string(",\"") + c + "Style\":" + (wanted ? "1" : "0") + ",\"" + c + "Strength\":1.0";
        }
        return json + ",\"lipColor\":4}";
    }

    static bool changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
        // Alpha is left out. A difference of exactly 6 does not count, 7 does.
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(a[i + c] - b[i + c]) > kChangeThreshold) return true;
        }
        return false;
    }

    std::vector<uint8_t> photo_;
    std::vector<float> landmarks_;
};

TEST_F(MakeupThroughTheExportedEngine, LipColourStaysOnTheLipsAndBlushOnTheCheeks) {
    // The same path without any component is the reference, so only makeup differs.
    const std::vector<uint8_t> plain = process(options({}));
    const std::vector<uint8_t> lips = process(options({"lip"}));
    const auto ring = outerLip(landmarks_);
    // The face box of the landmark text, widened by one pixel.
    const int left = 111 - 1, top = 54 - 1, right = 170 + 1, bottom = 109 + 1;
    int inLip = 0, elsewhere = 0, outsideBox = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (!changed(plain, lips, x, y)) continue;
            // The half moves the test from the pixel's corner to its centre.
            if (inside(ring, x + 0.5f, y + 0.5f))
                ++inLip;
            else
                ++elsewhere;
            if (x < left || x > right || y < top || y > bottom) ++outsideBox;
        }
    }
    EXPECT_GT(inLip, 60);
    EXPECT_GT(inLip, 2 * elsewhere) << "most changed pixels lie inside the lip ring";
    EXPECT_EQ(outsideBox, 0);

    const std::vector<uint8_t> blush = process(options({"blush"}));
    // Cheeks: below the eyes (y 66 .. 90), beside the nose (x 136 .. 145 is the nose).
    int leftCheek = 0, rightCheek = 0, onLips = 0, outside = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (!changed(plain, blush, x, y)) continue;
            // Both windows are 23 columns by 25 rows: x 113 to 135 and 146 to 168, y 66 to 90.
            // Columns 136 to 145 between them count as outside.
            if (y >= 66 && y <= 90 && x >= 113 && x < 136)
                ++leftCheek;
            else if (y >= 66 && y <= 90 && x > 145 && x <= 168)
                ++rightCheek;
            else
                ++outside;
            if (inside(ring, x + 0.5f, y + 0.5f)) ++onLips;
        }
    }
    EXPECT_GT(leftCheek, 40);
    EXPECT_GT(rightCheek, 40);
    EXPECT_LT(outside, (leftCheek + rightCheek) / 4);
    EXPECT_EQ(onLips, 0);

    const std::vector<uint8_t> made =
        process(options({"blush", "lip", "facial", "brow", "shadow", "lash", "pupil", "wocan"}));
    writePng(outputPath("astronaut_before.png"), plain, kW, kH);
    writePng(outputPath("astronaut_lips.png"), lips, kW, kH);
    writePng(outputPath("astronaut_blush.png"), blush, kW, kH);
    writePng(outputPath("astronaut_after.png"), made, kW, kH);
    EXPECT_NE(made, plain);
}

// Where the cut of the smiling face lies in the 1280 x 720 frame its landmarks belong to.
constexpr int kCutX = 220;
constexpr int kCutY = 220;
// First index of the lip points in the 280-point set; the rings below use offsets 0 to 63, so up
// to 279, the last point. The eyes have 22 points each, 132 to 153 and 154 to 175.
constexpr int kLip = 216;
constexpr int kLeftEye = 132;
constexpr int kRightEye = 154;

using Point = std::pair<float, float>;
using Ring = std::vector<Point>;

int largestChange(const uint8_t* a, const uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
}

// The sample set on a real open smile at 1280 x 720: the faults these catch
// (colour on the teeth, lashes off the lid, pupils and under-eye that do not
// show) only show at video size.
class MakeupOnAnOpenSmile : public MakeupEngineTest {
protected:
    // These hide the constants of the same names above, so the code in this class works on 1280 x
    // 720 and not on the small frame.
    static constexpr int kW = 1280;
    static constexpr int kH = 720;

    void SetUp() override {
        const std::string json = readFile(sourcePath("tests/data/smile_face_landmark.json"));
        ASSERT_NO_FATAL_FAILURE(startMakeup(json));
        points_ = qel::video::test::landmarkValues(qel::video::test::landmarkJsonMember(json, "face0"));
        ASSERT_EQ(points_.size(), 560u);
        const qel::video::test::RgbaImage cut = qel::video::test::readPng(sourcePath("tests/data/smile_face.png"));
        ASSERT_GT(cut.w, 0);
        frame_.assign(static_cast<size_t>(kW) * kH * 4, 128);
        for (int y = 0; y < cut.h; ++y) {
            // Row y of the cut goes to row y + 220 from column 220 on, so the landmarks fit
            // without being shifted. The cut may be at most 1060 wide and 500 high; a wider row
            // would run into the next, a higher cut past the end of the frame.
            std::copy_n(&cut.bytes[static_cast<size_t>(y) * cut.w * 4], cut.w * 4,
                        &frame_[(static_cast<size_t>(y + kCutY) * kW + kCutX) * 4]);
        }
        plain_ = process("{\"enable_mu\":true}");
    }

    std::vector<uint8_t> process(const std::string& options) {
        EXPECT_EQ(engine_->setParameter("makeup_options", options.c_str()), 0);
        std::vector<uint8_t> yuv = qel::video::test::rgbaToI420(frame_, kW, kH);
        EXPECT_EQ(processI420(yuv, kW, kH), 0);
        return qel::video::test::i420ToRgba(yuv, kW, kH);
    }

    // One component at strength 1; the others keep style 0.
    std::vector<uint8_t> component(const std::string& name) {
        std::string json = "{\"enable_mu\":true";
        for (const char* c : {"blush", "lip", "facial", "brow", "shadow", "lash", "pupil", "wocan"}) {
            json += std::string(",\"") + c + "Style\":" + (name == c ? "1" : "0") + ",\"" + c + "Strength\":1.0";
        }
        return process(json + "}");
    }

    Point point(int i) const { return {points_[2 * static_cast<size_t>(i)], points_[2 * static_cast<size_t>(i) + 1]}; }

    // Joins runs of landmark indices, both ends included, into one outline. A run may go down: {3,
    // 1} gives 3, 2, 1, and {5, 5} a single point. The runs have to follow one another round the
    // shape, or the outline crosses itself and inside() no longer matches it.
    Ring ring(std::initializer_list<std::pair<int, int>> runs) const {
        Ring r;
        for (const auto& [from, to] : runs) {
            for (int i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1) r.push_back(point(i));
        }
        return r;
    }

    // The open mouth: inner corners and the inner lip edges.
    Ring innerLip() const {
        // A corner, one edge forward, the other corner, then the other edge backward: 1 + 15 + 1 +
        // 15 = 32 points.
        return ring({{kLip + 62, kLip + 62}, {kLip + 15, kLip + 29}, {kLip + 63, kLip + 63}, {kLip + 44, kLip + 30}});
    }
    Ring outerLip() const {
        return ring({{kLip + 60, kLip + 60}, {kLip + 0, kLip + 14}, {kLip + 61, kLip + 61}, {kLip + 59, kLip + 45}});
    }
    // Within an eye, 0 and 11 are the corners, 1 to 10 the upper lid and 12 to 21 the lower.
    Ring eyeOpening(int first) const { return ring({{first, first + 21}}); }

    const uint8_t* at(const std::vector<uint8_t>& image, int x, int y) const {
        return &image[(static_cast<size_t>(y) * kW + x) * 4];
    }

    std::vector<float> points_;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> plain_;
};

TEST_F(MakeupOnAnOpenSmile, LipstickColoursTheLipsAndLeavesTheTeeth) {
    // The pass without a colour has to come first: options persist between calls, so a lipColor of
    // 4 would still hold in a later pass that does not name it.
    for (const char* colour : {"", ",\"lipColor\":4"}) {
        const std::vector<uint8_t> lips =
            process(std::string("{\"enable_mu\":true,\"lipStyle\":1,\"lipStrength\":1.0") + colour + "}");
        const Ring mouth = innerLip();
        const Ring outer = outerLip();
        double teethGain = 0, lipChange = 0;
        int teeth = 0, lip = 0, strongGain = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                const uint8_t* a = at(plain_, x, y);
                const uint8_t* b = at(lips, x, y);
                if (inside(mouth, px, py)) {
                    // A pixel of (200, 180, 150) has a spread of 50, under 0.35 x 200 = 70, and
                    // counts as a tooth; (180, 90, 90) has 90 against 63 and does not.
                    const int hi = std::max({a[0], a[1], a[2]}), lo = std::min({a[0], a[1], a[2]});
                    if (hi > 140 && hi - lo < 0.35 * hi) {  // teeth: bright and nearly grey
                        // How far red gained on green. From (200, 190, 180) to (210, 185, 180) it
                        // is 25 - 10 = 15, over 12 and so a strong gain; an equal change in both
                        // channels adds nothing.
                        const int gain = (b[0] - b[1]) - (a[0] - a[1]);
                        teethGain += gain;
                        strongGain += gain > 12 ? 1 : 0;
                        ++teeth;
                    }
                } else if (inside(outer, px, py)) {
                    lipChange += largestChange(a, b);
                    ++lip;
                }
            }
        }
        ASSERT_GT(teeth, 1000) << colour;
        ASSERT_GT(lip, 1000) << colour;
        EXPECT_LE(teethGain / teeth, 6.0) << "teeth turn pink" << colour;
        EXPECT_LT(strongGain, teeth / 20) << "only a faint edge of the teeth takes colour" << colour;
        EXPECT_GE(lipChange / lip, 15.0) << "the lips change" << colour;
        if (colour[0] == '\0') writePng(outputPath("smile_lips.png"), lips, kW, kH);
    }
    writePng(outputPath("smile_plain.png"), plain_, kW, kH);
}

// Pupil and under-eye change their part of the eye and nothing away from the eyes.
TEST_F(MakeupOnAnOpenSmile, PupilAndUnderEyeShowAroundTheEyesOnly) {
    struct Case {
        const char* component;
        bool underEye;  // the band below the lower lid, else the eye opening
    };
    for (const Case c : {Case{"pupil", false}, Case{"wocan", true}}) {
        const std::vector<uint8_t> made = component(c.component);
        // Filled for both eyes before the rest of the frame is examined, or the second eye would
        // count as away from the first.
        std::vector<bool> nearEyes(static_cast<size_t>(kW) * kH, false);
        for (int first : {kLeftEye, kRightEye}) {
            const Ring opening = eyeOpening(first);
            float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
            for (const auto& [x, y] : opening) {
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            const float w = x1 - x0;
            Ring region = opening;
            if (c.underEye) {  // corner, lower lid, corner, then the same shifted down by a third of the eye
                region = ring({{first, first}, {first + 21, first + 12}, {first + 11, first + 11}});
                // Runs backwards over the original 12 points and adds each again w / 3 lower, so
                // the band closes without crossing itself. The start index is fixed before the
                // first push_back, so the added points are not visited.
                for (int i = static_cast<int>(region.size()) - 1; i >= 0; --i) {
                    region.push_back(
                        {region[static_cast<size_t>(i)].first, region[static_cast<size_t>(i)].second + w / 3});
                }
            }
            double change = 0;
            int count = 0;
            for (int y = static_cast<int>(y0 - w); y <= static_cast<int>(y1 + w); ++y) {
                for (int x = static_cast<int>(x0 - w / 2); x <= static_cast<int>(x1 + w / 2); ++x) {
                    // Marked before the region test, so the whole box may change: one eye width
                    // above and below the eye and half a width to each side.
                    nearEyes[static_cast<size_t>(y) * kW + x] = true;
                    if (!inside(region, x + 0.5f, y + 0.5f)) continue;
                    change += largestChange(at(plain_, x, y), at(made, x, y));
                    ++count;
                }
            }
            ASSERT_GT(count, 200) << c.component;
            EXPECT_GE(change / count, 8.0) << c.component << " shows in its part of eye " << first;
        }
        int away = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (!nearEyes[static_cast<size_t>(y) * kW + x] && largestChange(at(plain_, x, y), at(made, x, y)) > 3)
                    ++away;
            }
        }
        EXPECT_EQ(away, 0) << c.component << " changes pixels away from the eyes";
        writePng(outputPath(std::string("smile_") + c.component + ".png"), made, kW, kH);
    }
}

// The liner and the lash roots sit on the upper lid's landmarks, on the
// smiling eyes of the photo and with the upper lids lowered as in a squint.
TEST_F(MakeupOnAnOpenSmile, LashesRiseFromTheUpperLid) {
    // BT.601 luma, weights in thousandths.
    auto luma = [](const uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000.0; };
    const std::vector<float> smiling = points_;
    for (const float squint : {0.f, 0.4f}) {
        points_ = smiling;
        for (int first : {kLeftEye, kRightEye}) {
            for (int k = 1; k <= 10; ++k) {  // upper lid k faces lower lid 22 - k
                // A reference, so the lid moves in points_ itself. At 0.4 an upper point at y 100
                // over a lower one at 110 goes to 104; at 0 it stays.
                float& y = points_[2 * static_cast<size_t>(first + k) + 1];
                y += squint * (points_[2 * static_cast<size_t>(first + 22 - k) + 1] - y);
            }
        }
        std::string json = readFile(sourcePath("tests/data/smile_face_landmark.json"));
        const std::string key = "\"face0\":\"";
        // The first character after the quote that opens the value. The text from there to the
        // next quote is replaced and the other members stay as in the file. The key has to be
        // present, because npos plus the key's length would be a wrong start.
        const size_t from = json.find(key) + key.size();
        json.replace(from, json.find('"', from) - from, qel::video::test::landmarkText(points_));
        ASSERT_EQ(engine_->setParameter("face_landmark", json.c_str()), 0);
        const std::vector<uint8_t> lashes = component("lash");
        for (int first : {kLeftEye, kRightEye}) {
            for (int k = 2; k <= 9; ++k) {
                const auto [lx, ly] = point(first + k);
                const int x = static_cast<int>(lx);
                // Darkening down the column from well above the lid to just below it.
                double strongest = 0;
                std::vector<double> dark;
                const int top = static_cast<int>(ly) - 20;
                for (int y = top; y <= static_cast<int>(ly) + 6; ++y) {
                    dark.push_back(luma(at(plain_, x, y)) - luma(at(lashes, x, y)));
                    strongest = std::max(strongest, dark.back());
                }
                if (strongest < 12.0) {
                    ADD_FAILURE() << "no lash at lid point " << first + k << ", squint " << squint;
                    // Goes on to the next lid point, since looking for a base means nothing where
                    // no lash was found.
                    continue;
                }
                int base = top;  // the lowest row darkened by at least half the strongest
                // The scan goes down, so a later row replaces an earlier one. With values of 0,
                // 10, 24, 14 and 5 the strongest is 24, index 3 is the last to reach 12, and base
                // is top + 3.
                for (size_t i = 0; i < dark.size(); ++i) {
                    if (dark[i] >= strongest / 2) base = top + static_cast<int>(i);
                }
                EXPECT_LE(std::fabs(base + 0.5f - ly), 2.f)
                    << "lash base off the lid at point " << first + k << ", squint " << squint;
            }
        }
        writePng(outputPath(squint > 0 ? "smile_lashes_squint.png" : "smile_lashes.png"), lashes, kW, kH);
    }
}

}  // namespace
