// The built library loaded as the host loads it, with the real engine, under
// a display. Effects that have not landed are left out of the chain by the
// engine; these checks hold with or without them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "extension_host.h"

namespace qel::host {
namespace {

const std::string kSource = ZELKA_TEST_SOURCE_DIR;

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host_ = new ExtensionHost;
        std::string error;
        ASSERT_TRUE(host_->load(ZELKA_EXTENSION_PATH, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    std::unique_ptr<FilterRun> run(const char* name) {
        auto filter = host_->createFilter(name);
        EXPECT_TRUE(filter);
        return std::make_unique<FilterRun>(std::move(filter), 0);
    }
    static YuvPicture photo() {
        BgrImage image;
        std::string error;
        EXPECT_TRUE(readPicture(kSource + "/tests/data/astronaut.png", &image, &error)) << error;
        return bgrToI420(image);
    }
    // Frames until the engine made by the first frame's task takes one.
    static FrameCost firstProcessed(FilterRun& r, YuvPicture* picture, bool hdr = false) {
        FrameCost cost;
        for (int i = 0; i < 3 && (cost = r.runFrame(picture, hdr)).result != kHostOk; ++i) {}
        return cost;
    }
    static ExtensionHost* host_;
};
ExtensionHost* EndToEnd::host_ = nullptr;

std::vector<int> fixturePoints() {
    std::ifstream in(kSource + "/tests/data/astronaut_face_landmark.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const size_t start = s.find("\"face0\":\"") + 9;
    std::istringstream numbers(s.substr(start, s.find('"', start) - start));
    std::vector<int> v;
    for (int n; numbers >> n;) v.push_back(n);
    return v;
}

// Mean of one eye's six contour points.
std::pair<double, double> eyeCentre(const std::vector<int>& xy, int first) {
    double x = 0, y = 0;
    for (int p = first; p < first + 6; ++p) x += xy[2 * p], y += xy[2 * p + 1];
    return {x / 6, y / 6};
}

TEST_F(EndToEnd, VistrelFindsTheFaceAndTheEngineHoldsItsLandmarks) {
    auto r = run("vistrel");
    r->setProperty("beauty_effect_option", R"({"enable":1,"smoothness":0.8})");
    r->setProperty("enable_face_beauty", "true");
    YuvPicture picture = photo();
    const YuvPicture input = picture;
    ASSERT_EQ(firstProcessed(*r, &picture).result, kHostOk);

    const auto got = landmarkPoints(*r, 0), want = fixturePoints();
    ASSERT_EQ(got.size(), 560u) << "the engine's stored face0 text";
    ASSERT_EQ(want.size(), 560u);
    for (int eye : {52, 58}) {
        const auto [gx, gy] = eyeCentre(got, eye);
        const auto [wx, wy] = eyeCentre(want, eye);
        EXPECT_NEAR(gx, wx, 3.0) << "eye from point " << eye;
        EXPECT_NEAR(gy, wy, 3.0) << "eye from point " << eye;
    }
    EXPECT_TRUE(landmarkPoints(*r, 1).empty());
    EXPECT_EQ(r->getProperty("beauty_effect_option##enable##0"), "true");

    // The frame came back in place, as I420 of the same size, and still the photo.
    const HostFrameDescription& d = r->lastDescription();
    EXPECT_EQ(d.format, kHostFormatI420);
    EXPECT_EQ(d.width, input.width);
    EXPECT_EQ(d.data, picture.bytes.data());
    double diff = 0;
    for (size_t i = 0; i < input.bytes.size(); ++i) diff += std::abs(int(input.bytes[i]) - int(picture.bytes[i]));
    EXPECT_LT(diff / input.bytes.size(), 10.0);
}

TEST_F(EndToEnd, APanAndZoomVideoKeepsATrackedFaceOnEveryFrame) {
    namespace fs = std::filesystem;
    fs::create_directories(ZELKA_TEST_OUTPUT_DIR);
    const std::string video = std::string(ZELKA_TEST_OUTPUT_DIR) + "/pan.y4m";
    const std::string command = "python3 " + kSource + "/tools/make_pan_video.py " + kSource +
                                "/tests/data/astronaut.png " + video + " --size 240x240 --frames 40";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    auto r = run("vistrel");
    r->setProperty("face_shape_beauty_option", R"({"enable":1})");
    Y4mReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(video, &error)) << error;
    YuvPicture picture;
    int frames = 0;
    double firstX = 0, lastX = 0;
    while (reader.readFrame(&picture)) {
        const FrameCost cost = frames == 0 ? firstProcessed(*r, &picture) : r->runFrame(&picture, false);
        ASSERT_EQ(cost.result, kHostOk) << "frame " << frames;
        const auto xy = landmarkPoints(*r, 0);
        ASSERT_EQ(xy.size(), 560u) << "face lost on frame " << frames;
        const double x = eyeCentre(xy, 52).first;
        (frames == 0 ? firstX : lastX) = x;
        ++frames;
    }
    EXPECT_EQ(frames, 40);
    // The window drifts right and zooms in: the face moves left on the picture
    // less than it grows, so its eye stays within the frame and moves.
    EXPECT_GT(std::abs(lastX - firstX), 2.0);
}

}  // namespace
}  // namespace qel::host
