#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libyuv.h>
#include <png.h>

#include "../engine/engine_test_support.h"
#include "engine/effect_ids.h"
#include "foundation/ve_status.h"
#include "vistrel/i_video_process_engine.h"

namespace {

using qel::video::IVideoProcessEngine;
using qel::video::VideoFrameDesc;

using Factory = IVideoProcessEngine* (*)(bool);

// The functional frame: the top 240 rows of the 320 x 320 photo, face included.
constexpr int kW = 320, kH = 240;

std::vector<uint8_t> loadFaceRGBA() {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    const std::string path = std::string(ZELKA_TEST_SOURCE_DIR) + "/tests/data/astronaut.png";
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) || image.width != 320 || image.height < kH)
        return {};
    rgba.resize(static_cast<size_t>(kW) * kH * 4);
    return rgba;
}

std::vector<uint8_t> toI420(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> yuv(kW * kH * 3 / 2);
    uint8_t* y = yuv.data();
    uint8_t* u = y + kW * kH;
    uint8_t* v = u + kW * kH / 4;
    // libyuv names formats by their order in a little-endian word: R, G, B, A bytes are "ABGR".
    libyuv::ABGRToI420(rgba.data(), kW * 4, y, kW, u, kW / 2, v, kW / 2, kW, kH);
    return yuv;
}

void savePicture(const std::vector<uint8_t>& yuv, const std::string& name) {
    std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
    const uint8_t* y = yuv.data();
    libyuv::I420ToABGR(y, kW, y + kW * kH, kW / 2, y + kW * kH * 5 / 4, kW / 2, rgba.data(), kW * 4, kW, kH);
    std::filesystem::create_directories(ZELKA_TEST_OUTPUT_DIR);
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = kW;
    image.height = kH;
    image.format = PNG_FORMAT_RGBA;
    const std::string path = std::string(ZELKA_TEST_OUTPUT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) << path;
}

double meanAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

int maxAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

class ColourExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = dlopen(ZELKA_EXTENSION_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        auto create = reinterpret_cast<Factory>(dlsym(library_, "createVideoProcessEngine"));
        ASSERT_NE(create, nullptr) << dlerror();
        engine_ = create(false);
        ASSERT_NE(engine_, nullptr);
        engine_->setObserver(&observer_);
        ASSERT_EQ(engine_->initialize(nullptr), qel::video::kVeOk) << "no GL context (run under xvfb-run -a)";
        input_ = toI420(loadFaceRGBA());
        ASSERT_EQ(input_.size(), static_cast<size_t>(kW * kH * 3 / 2));
    }
    void TearDown() override {
        if (engine_ != nullptr) {
            engine_->release();
            delete engine_;
        }
        if (library_ != nullptr) dlclose(library_);
    }

    // The face frame after one pass through the engine.
    std::vector<uint8_t> process(int* result = nullptr) {
        std::vector<uint8_t> frame = input_;
        VideoFrameDesc desc = qel::video::test::rawDesc(frame.data(), static_cast<int64_t>(frame.size()), kW, kH);
        const int r = engine_->processYUVFrame(&desc);
        if (result != nullptr) *result = r;
        EXPECT_GE(r, qel::video::kVeOk);
        return frame;
    }

    void* library_ = nullptr;
    IVideoProcessEngine* engine_ = nullptr;
    qel::video::test::RecordingObserver observer_;
    std::vector<uint8_t> input_;
};

TEST_F(ColourExportTest, EachEffectChangesTheFaceAndOffGivesItBack) {
    ASSERT_EQ(engine_->setVideoEffects({qel::video::kPublicLowlight, qel::video::kPublicColorEnhance, qel::video::kPublicSharpen,
                                       qel::video::kPublicFilter}), qel::video::kVeOk);
    savePicture(input_, "input");
    process();
    EXPECT_EQ(observer_.countLogs(0, "inner effects: 103 203 202 204 302 901 "), 1)
        << "the chain in the caller's order between the conversion nodes";

    struct Case {
        const char* name;
        const char* group;
        const char* on;
        const char* off;
        double minChange;  // mean absolute change of the I420 bytes while on
    } cases[] = {
        {"lowlight", "lowlight_enhance_option", R"({"enable": 1, "mode": 1})", R"({"enable": 0})", 2.0},
        {"color_enhance", "color_enhance_option", R"({"enable": 1, "strength": 1.0})", R"({"enable": 0})", 0.5},
        {"sharpen", "sharpen_option", R"({"enable": 1})", R"({"enable": 0})", 0.2},
        {"filter", "filter_effect_option", R"({"enable": true, "strength": 1.0, "path": "built_in_whiten_filter"})",
         R"({"enable": false})", 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(engine_->setParameter(c.group, c.on), qel::video::kVeOk);
        int result = -1;
        const std::vector<uint8_t> on = process(&result);
        EXPECT_EQ(result, qel::video::kVeOk);
        savePicture(on, c.name);
        EXPECT_GT(meanAbsDiff(on, input_), c.minChange);
        ASSERT_EQ(engine_->setParameter(c.group, c.off), qel::video::kVeOk);
        EXPECT_LE(maxAbsDiff(process(), input_), 2) << "off gives the input back";
    }

    for (const Case& c : cases) ASSERT_EQ(engine_->setParameter(c.group, c.on), qel::video::kVeOk);
    int result = -1;
    savePicture(process(&result), "all_four");
    EXPECT_EQ(result, qel::video::kVeOk);
}

}  // namespace
