#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv.h>

#include "makeup_test_data.h"
#include "vistrel/i_video_process_engine.h"

namespace {

using qel::video::IVideoProcessEngine;
using qel::video::test::kFrameHeight;
using qel::video::test::kFrameWidth;
using qel::video::test::sourcePath;

constexpr int kMakeupEffect = 203;
constexpr int kW = kFrameWidth;
constexpr int kH = kFrameHeight;
// A pixel counts as made up when a channel moved by more than this.
constexpr int kChangeThreshold = 6;

std::vector<uint8_t> readPng(const std::string& path, int& w, int& h) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgba;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return rgba;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) rgba.clear();
    w = static_cast<int>(image.width);
    h = static_cast<int>(image.height);
    return rgba;
}

void writePng(const std::string& path, const std::vector<uint8_t>& rgba, int w, int h) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr);
}

std::string outputPath(const std::string& name) {
    std::filesystem::create_directories(ZELKA_TEST_OUTPUT_DIR);
    return std::string(ZELKA_TEST_OUTPUT_DIR) + "/" + name;
}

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

class MakeupThroughTheExportedEngine : public ::testing::Test {
protected:
    using Factory = IVideoProcessEngine* (*)(bool);

    void SetUp() override {
        library_ = dlopen(ZELKA_EXTENSION_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        auto create = reinterpret_cast<Factory>(dlsym(library_, "createVideoProcessEngine"));
        ASSERT_NE(create, nullptr);
        engine_ = create(false);
        ASSERT_NE(engine_, nullptr);
        ASSERT_EQ(engine_->initialize(nullptr), 0) << "no GL context (run under xvfb-run -a)";
        ASSERT_EQ(engine_->setVideoEffects({kMakeupEffect}), 0);
        const std::string root = "{\"makeup_root\":\"" + sourcePath("samples/makeup") + "\"}";
        ASSERT_EQ(engine_->setParameter("engine_param", root.c_str()), 0);
        ASSERT_EQ(engine_->setParameter("face_landmark", qel::video::test::astronautLandmarkJson().c_str()), 0);

        int w = 0, h = 0;
        photo_ = readPng(sourcePath("tests/data/astronaut.png"), w, h);
        ASSERT_EQ(w, 320);
        ASSERT_GE(h, kH);
        photo_.resize(static_cast<size_t>(kW) * kH * 4);
        landmarks_ = qel::video::test::astronautLandmarks();
    }
    void TearDown() override {
        if (engine_ != nullptr) {
            engine_->release();
            delete engine_;
        }
        if (library_ != nullptr) dlclose(library_);
    }

    // The photo through the engine as an I420 frame, back as RGBA.
    std::vector<uint8_t> process(const std::string& options) {
        EXPECT_EQ(engine_->setParameter("makeup_options", options.c_str()), 0);
        std::vector<uint8_t> yuv(static_cast<size_t>(kW) * kH * 3 / 2);
        uint8_t* y = yuv.data();
        uint8_t* u = y + kW * kH;
        uint8_t* v = u + kW * kH / 4;
        libyuv::ABGRToI420(photo_.data(), kW * 4, y, kW, u, kW / 2, v, kW / 2, kW, kH);
        qel::video::VideoFrameDesc desc;
        std::memset(&desc, 0, sizeof(desc));
        desc.kind = qel::video::kFrameKindRaw;
        desc.raw.format = 1;
        desc.raw.data = yuv.data();
        desc.raw.size = static_cast<int64_t>(yuv.size());
        desc.raw.colour = {qel::video::kColourCodeUnset, qel::video::kColourCodeUnset, qel::video::kColourCodeUnset,
                           qel::video::kColourCodeUnset};
        desc.width = kW;
        desc.height = kH;
        EXPECT_EQ(engine_->processYUVFrame(&desc), 0);
        std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
        libyuv::I420ToABGR(y, kW, u, kW / 2, v, kW / 2, rgba.data(), kW * 4, kW, kH);
        return rgba;
    }

    // Settings keep keys between calls: every component is named, those not
    // listed in `on` with style 0.
    static std::string options(std::initializer_list<const char*> on) {
        std::string json = "{\"enable_mu\":true";
        for (const char* c : {"blush", "lip", "facial", "brow", "shadow", "lash", "pupil", "wocan"}) {
            const bool wanted = std::find_if(on.begin(), on.end(), [&](const char* o) { return std::strcmp(o, c) == 0; }) != on.end();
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

    void* library_ = nullptr;
    IVideoProcessEngine* engine_ = nullptr;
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
            if (inside(ring, x + 0.5f, y + 0.5f)) ++inLip;
            else ++elsewhere;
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
            if (y >= 66 && y <= 90 && x >= 113 && x < 136) ++leftCheek;
            else if (y >= 66 && y <= 90 && x > 145 && x <= 168) ++rightCheek;
            else ++outside;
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
