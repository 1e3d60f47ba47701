#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "astronaut_photo.h"
#include "exported_engine.h"
#include "test_pictures.h"

namespace {

using qel::video::test::kFrameHeight;
using qel::video::test::kFrameWidth;
using qel::video::test::outputPath;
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

bool inside(const std::vector<std::pair<float, float>>& ring, float x, float y) {
    bool in = false;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const auto [xi, yi] = ring[i];
        const auto [xj, yj] = ring[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

class MakeupThroughTheExportedEngine : public qel::video::test::ExportedEngineTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(loadEngine());
        ASSERT_EQ(engine_->setVideoEffects({kMakeupEffect}), 0);
        const std::string root = "{\"makeup_root\":\"" + sourcePath("samples/makeup") + "\"}";
        ASSERT_EQ(engine_->setParameter("engine_param", root.c_str()), 0);
        ASSERT_EQ(engine_->setParameter("face_landmark", qel::video::test::astronautLandmarkJson().c_str()), 0);
        const qel::video::test::RgbaImage photo = qel::video::test::readPng(sourcePath("tests/data/astronaut.png"));
        ASSERT_EQ(photo.w, 320);
        ASSERT_GE(photo.h, kH);
        photo_ = photo.bytes;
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
            json += std::string(",\"") + c + "Style\":" + (wanted ? "1" : "0") + ",\"" + c + "Strength\":1.0";
        }
        return json + ",\"lipColor\":4}";
    }

    static bool changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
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

}  // namespace
