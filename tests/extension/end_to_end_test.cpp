// The built library loaded as the host loads it, with the real engine, under
// a display: each filter on real frames, judged by what it did to the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "extension_host.h"
#include "hdr_sdr_reference.h"

namespace qel::host {
namespace {

// Root of the source tree; the test data, sample makeup, convertor tables and video script are
// found by paths built on it.
const std::string kSource = ZELKA_TEST_SOURCE_DIR;

// One host serves the whole suite, so the library is loaded once, while every run() makes a fresh
// filter. Settings and landmarks therefore don't pass from one processed picture to the next.
class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host_ = new ExtensionHost;
        std::string error;
        ASSERT_TRUE(host_->load(ZELKA_EXTENSION_PATH, &error)) << error;
    }
    static void TearDownTestSuite() {
        // Runs after the last test, when the FilterRun objects the tests hold as locals are
        // already gone.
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
        // Submits the same picture at most three times and stops at the first kHostOk. The count
        // is tested before the call, so no fourth frame is sent. If none succeeds, the last
        // failing cost is returned, and callers must check its result.
        for (int i = 0; i < 3 && (cost = r.runFrame(picture, hdr)).result != kHostOk; ++i) {
        }
        return cost;
    }
    using Properties = std::vector<std::pair<std::string, std::string>>;
    // The picture after the engine has seen it twice: the second pass has the
    // landmarks and any state the first one left.
    YuvPicture processed(const char* filter, const Properties& properties, const YuvPicture& input, bool hdr = false) {
        auto r = run(filter);
        // Properties are applied in list order and a key may occur more than once, which is why
        // they are a vector of pairs and not a map. The face shape test depends on both.
        for (const auto& [key, value] : properties) EXPECT_EQ(r->setProperty(key, value), kHostOk) << key;
        YuvPicture picture = input;
        EXPECT_EQ(firstProcessed(*r, &picture, hdr).result, kHostOk) << filter;
        // The filter writes into the buffer it is given, so the input is restored here; otherwise
        // the second pass would apply the effect to its own output.
        picture = input;
        EXPECT_EQ(r->runFrame(&picture, hdr).result, kHostOk) << filter;
        // Copied out because the filter run ends with this function, and the tests read format and
        // size afterwards.
        last_ = r->lastDescription();
        return picture;
    }
    static ExtensionHost* host_;
    HostFrameDescription last_{};
};
ExtensionHost* EndToEnd::host_ = nullptr;

std::vector<int> fixturePoints() {
    std::ifstream in(kSource + "/tests/data/astronaut_face_landmark.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // The 9 skips the length of the search text "face0":" itself, so start is the first digit and
    // the next quote ends the list.
    const size_t start = s.find("\"face0\":\"") + 9;
    std::istringstream numbers(s.substr(start, s.find('"', start) - start));
    std::vector<int> v;
    for (int n; numbers >> n;) v.push_back(n);
    return v;
}

// Mean of one eye's six contour points.
std::pair<double, double> eyeCentre(const std::vector<int>& xy, int first) {
    // Points are stored as x, y pairs, so point p sits at 2p and 2p + 1. With first = 52 the loop
    // reads points 52 to 57, values 104 to 115. Callers check the length of the list beforehand,
    // as nothing here does.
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
    // 560 values are 280 points of two coordinates. The assertion is fatal because eyeCentre
    // indexes the list unchecked.
    ASSERT_EQ(got.size(), 560u) << "the engine's stored face0 text";
    ASSERT_EQ(want.size(), 560u);
    // The six-point contours start at 52 and 58. Centres are compared rather than single points,
    // so small errors along a contour average out.
    for (int eye : {52, 58}) {
        const auto [gx, gy] = eyeCentre(got, eye);
        const auto [wx, wy] = eyeCentre(want, eye);
        EXPECT_NEAR(gx, wx, 3.0) << "eye from point " << eye;
        EXPECT_NEAR(gy, wy, 3.0) << "eye from point " << eye;
    }
    // The photo has one face, so the second face index must yield no points.
    EXPECT_TRUE(landmarkPoints(*r, 1).empty());
    // The option went in as the number 1 inside JSON and comes back as the text "true", read
    // through a key that joins option, field and index with ##.
    EXPECT_EQ(r->getProperty("beauty_effect_option##enable##0"), "true");

    // The frame came back in place, as I420 of the same size, and still the photo.
    const HostFrameDescription& d = r->lastDescription();
    EXPECT_EQ(d.format, kHostFormatI420);
    EXPECT_EQ(d.width, input.width);
    // Equal pointers show that the result lies in the caller's own buffer and not in one of the
    // filter's.
    EXPECT_EQ(d.data, picture.bytes.data());
    double diff = 0;
    for (size_t i = 0; i < input.bytes.size(); ++i) diff += std::abs(int(input.bytes[i]) - int(picture.bytes[i]));
    // Mean absolute change per byte over all three planes: the effect may alter the picture, but
    // not replace it.
    EXPECT_LT(diff / input.bytes.size(), 10.0);
}

// The photo's face box (tests/data/README.md), and where pixels of the face may move.
struct Box {
    int left, top, right, bottom;
    // All four edges are inclusive, so {111, 54, 170, 109} covers 60 columns and 56 rows.
    bool holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};
constexpr Box kFaceBox = {111, 54, 170, 109};
// Reads the Y plane at the start of the buffer, with rows of exactly width bytes; valid for 8-bit
// pictures only.
int luma(const YuvPicture& p, int x, int y) { return p.bytes[size_t(y) * p.width + x]; }

// Skin: inside the jaw contour of the fixture's points, away from brows, eyes and mouth.
std::vector<bool> skinMask(const std::vector<int>& xy, int w, int h) {
    auto box = [&](int first, int last, int margin) {
        // Starts inside out, with left and top at the picture size and right and bottom at 0, so
        // the first point already sets the edges.
        Box b = {w, h, 0, 0};
        for (int k = first; k <= last; ++k) {
            b.left = std::min(b.left, xy[2 * k]), b.top = std::min(b.top, xy[2 * k + 1]);
            b.right = std::max(b.right, xy[2 * k]), b.bottom = std::max(b.bottom, xy[2 * k + 1]);
        }
        return Box{b.left - margin, b.top - margin, b.right + margin, b.bottom + margin};
    };
    // Each box encloses a run of points and grows by 2 or 3 pixels, so that the strong edges of
    // the features stay out of the skin measurement.
    const Box features[] = {box(33, 50, 2), box(66, 83, 3), box(84, 103, 3)};
    std::vector<bool> mask(size_t(w) * h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Even-odd rule over the 33 contour points, closed.
            bool inside = false;
            // j trails i by one and starts at 32, so the first edge tested is the one that closes
            // the contour from point 32 to point 0.
            for (int i = 0, j = 32; i <= 32; j = i++) {
                const double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
                // An edge counts only if its ends lie on different sides of row y, which also
                // keeps yj - yi from being zero. For an edge from (10, 0) to (20, 10) and y = 4
                // the crossing is at x = 14: pixel 13 toggles inside, pixel 14 does not.
                if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
            }
            for (const Box& f : features) inside = inside && !f.holds(x, y);
            mask[size_t(y) * w + x] = inside;
        }
    return mask;
}

// Mean squared difference of each luma sample from its 3 x 3 mean, over the mask.
double highFrequencyEnergy(const YuvPicture& p, const std::vector<bool>& mask) {
    double sum = 0;
    int count = 0;
    // The outermost rows and columns are skipped because they lack a full 3 x 3 neighbourhood.
    for (int y = 1; y + 1 < p.height; ++y)
        for (int x = 1; x + 1 < p.width; ++x) {
            if (!mask[size_t(y) * p.width + x]) continue;
            double mean = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) mean += luma(p, x + dx, y + dy) / 9.0;
            // The mean includes the sample itself: one that stands 9 codes above flat neighbours
            // raises the mean by 1 and adds 8 squared, 64.
            sum += std::pow(luma(p, x, y) - mean, 2);
            ++count;
        }
    // An empty mask gives 0 instead of a division by zero.
    return sum / std::max(count, 1);
}

// The largest change of any plane at pixel (x, y) of two I420 pictures.
int changeAt(const YuvPicture& a, const YuvPicture& b, int x, int y) {
    const size_t luma = size_t(a.width) * a.height;
    // Index of the U sample shared by a 2 x 2 block; V lies a quarter of the luma size further on.
    // At 64 x 48, pixel (10, 6) has U at 3072 + 3 * 32 + 5 = 3173 and V at 3941. Width and height
    // must be even, and one chroma change shows at four pixels.
    const size_t c = luma + size_t(y / 2) * (a.width / 2) + x / 2;
    const size_t quarter = luma / 4;
    return std::max({std::abs(a.bytes[size_t(y) * a.width + x] - b.bytes[size_t(y) * a.width + x]),
                     std::abs(a.bytes[c] - b.bytes[c]), std::abs(a.bytes[c + quarter] - b.bytes[c + quarter])});
}

struct Changes {
    int inside = 0;   // pixels changed by more than the threshold where the effect may work
    int outside = 0;  // elsewhere
    // Largest change outside, recorded even when it is below the threshold.
    int worstOutside = 0;
};
// Both pictures must have the same size. near(x, y) decides for each pixel which side of the count
// it belongs to.
template <class Near>
Changes changes(const YuvPicture& a, const YuvPicture& b, int threshold, Near near) {
    Changes c;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const int d = changeAt(a, b, x, y);
            if (near(x, y)) {
                c.inside += d > threshold;
            } else {
                c.outside += d > threshold;
                c.worstOutside = std::max(c.worstOutside, d);
            }
        }
    return c;
}

// Differs from kSmoothOnly in smoothness alone, and both keep the effect enabled, so a comparison
// of the two results shows smoothing and nothing else.
constexpr char kBeautyOff[] = R"({"enable":1,"smoothness":0,"lightness":0,"redness":0,"sharpness":0,"contrast":1})";
constexpr char kSmoothOnly[] = R"({"enable":1,"smoothness":1,"lightness":0,"redness":0,"sharpness":0,"contrast":1})";

TEST_F(EndToEnd, VistrelSmoothsTheSkinOfThePhoto) {
    const YuvPicture input = photo();
    const Properties base = {{"enable_face_beauty", "true"}};
    Properties off = base, smooth = base;
    off.emplace_back("beauty_effect_option", kBeautyOff);
    smooth.emplace_back("beauty_effect_option", kSmoothOnly);
    // The baseline also goes through the filter, so whatever the route itself does to the picture
    // is in both measurements.
    const YuvPicture untouched = processed("vistrel", off, input);
    const YuvPicture smoothed = processed("vistrel", smooth, input);
    const std::vector<bool> skin = skinMask(fixturePoints(), input.width, input.height);
    const double before = highFrequencyEnergy(untouched, skin), after = highFrequencyEnergy(smoothed, skin);
    // At least a quarter of the fine detail must go: a baseline of 40 has to fall below 30.
    EXPECT_LT(after, 0.75 * before) << "high-frequency energy of the skin: " << before << " -> " << after;
}

TEST_F(EndToEnd, FaceShapeAndMakeupChangeTheFaceAndNothingFarFromIt) {
    const YuvPicture input = photo();
    const auto xy = fixturePoints();
    ASSERT_EQ(xy.size(), 560u);

    // Face shape crops 3 % on each side; compared with the crop alone (every
    // area at strength 0), only the face moves.
    constexpr double kCrop = 0.03;
    // Maps a photo coordinate to its place after the crop is stretched back to full size. For a
    // width of 240 the crop is 7.2, so 7.2 maps to 0, 120 stays at 120 and 232.8 maps to 240.
    auto shown = [&](int point, int axis) {
        const int size = axis == 0 ? input.width : input.height;
        return (xy[2 * point + axis] - kCrop * size) / (1 - 2 * kCrop);
    };
    const double cx = shown(51, 0), cy = shown(51, 1);
    // The region scales with the face: twice the height from point 51 down to point 16, the middle
    // of the contour, plus 20 pixels.
    const double reach = 2.0 * (shown(16, 1) - cy) + 20.0;
    // Weighting x by 1.5 makes the region an upright ellipse. A reach of 80 allows 80 rows up or
    // down but only about 53 columns sideways.
    auto nearFace = [&](int x, int y) { return std::hypot((x - cx) * 1.5, y - cy) < reach; };
    Properties cropOnly = {{"face_shape_beauty_option", R"({"enable":1})"}};
    for (int area : {100, 102, 200, 302, 304, 305, 306, 400, 402})
        cropOnly.emplace_back("face_shape_area_option", R"({"area":)" + std::to_string(area) + R"(,"strength":0})");
    // Areas 100 and 102 are set again after their zero strengths, so the test needs the later
    // value to replace the earlier one.
    Properties slim = cropOnly;
    slim.emplace_back("face_shape_area_option", R"({"area":100,"strength":100})");
    slim.emplace_back("face_shape_area_option", R"({"area":102,"strength":100})");
    const Changes shape =
        changes(processed("vistrel", cropOnly, input), processed("vistrel", slim, input), 4, nearFace);
    EXPECT_GT(shape.inside, 100) << "the face moved";
    // Tighter than the threshold of 4 used for counting: even the single worst pixel may differ by
    // 2 codes at most.
    EXPECT_LE(shape.worstOutside, 2) << "far from the face";

    // Makeup, against the same road with no component drawn.
    const std::string root = R"({"makeup_root":")" + kSource + R"(/samples/makeup"})";
    // Style is the only difference between the two runs; strengths and resource root are equal.
    // The root is set before the options that need it, and the JSON text stays open until the
    // return adds its closing brace.
    auto makeup = [&](int style) {
        std::string options = R"({"enable_mu":1)";
        for (const char* c : {"blush", "lip", "brow", "shadow"})
            options += std::string(",\"") + c + "Style\":" + std::to_string(style) + ",\"" + c + "Strength\":1.0";
        return Properties{{"engine_param", root}, {"makeup_options", options + "}"}};
    };
    const Box widened = {kFaceBox.left - 4, kFaceBox.top - 4, kFaceBox.right + 4, kFaceBox.bottom + 4};
    const Changes made = changes(processed("vistrel", makeup(0), input), processed("vistrel", makeup(1), input), 6,
                                 [&](int x, int y) { return widened.holds(x, y); });
    EXPECT_GT(made.inside, 200) << "makeup drawn on the face";
    // Changes of up to 6 codes are under the threshold and are not counted here.
    EXPECT_EQ(made.outside, 0) << "worst change outside the face box: " << made.worstOutside;
}

TEST_F(EndToEnd, SharpenRaisesTheContrastOfAStepEdge) {
    // A vertical step from 80 to 170 in the middle of a grey 64 x 48 frame.
    constexpr int kW = 64, kH = 48;
    YuvPicture step;
    step.width = kW, step.height = kH;
    // Fills every plane with 128, which leaves the chroma neutral; the loop then overwrites luma
    // only.
    step.bytes.assign(pictureBytes(kW, kH, 1), 128);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) step.bytes[size_t(y) * kW + x] = x < kW / 2 ? 80 : 170;

    const YuvPicture plain = processed("sharpen", {{"sharpen_option", R"({"enable":0})"}}, step);
    const YuvPicture sharp = processed("sharpen", {{"sharpen_option", R"({"enable":1,"sharpenLevel":1.0})"}}, step);
    const int row = kH / 2;
    // Range of luma over columns 28 to 35 of the middle row, four on each side of the edge. The
    // unfiltered step gives 170 - 80 = 90, so a larger swing means overshoot.
    auto swing = [&](const YuvPicture& p) {
        int lo = 255, hi = 0;
        for (int x = kW / 2 - 4; x < kW / 2 + 4; ++x)
            lo = std::min(lo, luma(p, x, row)), hi = std::max(hi, luma(p, x, row));
        return hi - lo;
    };
    EXPECT_GT(swing(sharp), swing(plain) + 10) << "overshoot on both sides of the edge";
    // Flat parts far from the edge keep their level.
    for (int x : {2, kW - 3}) EXPECT_NEAR(luma(sharp, x, row), luma(plain, x, row), 2) << "column " << x;
}

TEST_F(EndToEnd, SdrHdrConvertorTurnsA10BitHlgFrameIntoSdrLikeTheFormulas) {
    using namespace hdr_sdr_test;
    constexpr int kW = 64, kH = 48;
    const Planes<uint16_t> hlg = hdrFrame(kW, kH, hdr_sdr::Transfer::kHlg, true);
    YuvPicture frame;
    frame.width = kW, frame.height = kH, frame.bytesPerSample = 2, frame.bitDepth = 10;
    frame.bytes = pack16(hlg);
    const std::string option = R"({"mode":1,"resPath":")" + kSource + R"(/libVideoProcess/res/hdr_sdr"})";
    const YuvPicture out = processed("sdr_hdr_convertor", {{"sdr_hdr_option", option}}, frame, true);
    EXPECT_EQ(last_.format, kHostFormatI420);
    EXPECT_EQ(last_.transfer, 1);
    // Samples shrink from two bytes to one at the same picture size, so the output is half as
    // long.
    EXPECT_EQ(size_t(last_.size), frame.bytes.size() / 2);

    // The engine's tables follow the formulas to 2 codes on these colours.
    const Planes<uint8_t> expected = hdrToSdrReference(hlg, true, hdr_sdr::Transfer::kHlg);
    const Planes<uint8_t> actual = unpack<uint8_t>(out.bytes.data(), kW, kH);
    EXPECT_TRUE(planesNear(expected.y, actual.y, kW, 2)) << "Y";
    EXPECT_TRUE(planesNear(expected.u, actual.u, expected.cw(), 2)) << "U";
    EXPECT_TRUE(planesNear(expected.v, actual.v, expected.cw(), 2)) << "V";
}

TEST_F(EndToEnd, APanAndZoomVideoKeepsATrackedFaceOnEveryFrame) {
    namespace fs = std::filesystem;
    fs::create_directories(ZELKA_TEST_OUTPUT_DIR);
    const std::string video = std::string(ZELKA_TEST_OUTPUT_DIR) + "/pan.y4m";
    const std::string command = "/usr/bin/python3 " + kSource + "/tools/make_pan_video.py " + kSource +
                                "/tests/data/astronaut.png " + video + " --size 240x240 --frames 40";
    // Fatal, since without the generated video there is nothing to read.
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
        // Only the opening frame may be retried while the engine comes up; every later frame must
        // succeed at the first attempt.
        const FrameCost cost = frames == 0 ? firstProcessed(*r, &picture) : r->runFrame(&picture, false);
        ASSERT_EQ(cost.result, kHostOk) << "frame " << frames;
        const auto xy = landmarkPoints(*r, 0);
        ASSERT_EQ(xy.size(), 560u) << "face lost on frame " << frames;
        // The first frame fills firstX and the others overwrite lastX, which ends up holding the
        // final frame's position.
        const double x = eyeCentre(xy, 52).first;
        (frames == 0 ? firstX : lastX) = x;
        ++frames;
    }
    // Also catches a reader that stops early, which would end the loop without a failure.
    EXPECT_EQ(frames, 40);
    // The window drifts right and zooms in: the face moves left on the picture
    // less than it grows, so its eye stays within the frame and moves.
    EXPECT_GT(std::abs(lastX - firstX), 2.0);
}

}  // namespace
}  // namespace qel::host
