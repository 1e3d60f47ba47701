// The detectors on held-out photos of the face pool against what the PyTorch
// evaluation finds on them (tests/face_models/data, made by
// face_models/tools/make_heldout_fixture.py): the same faces; landmarks on the
// evaluation's own crops within half a pixel of the 96 x 96 network input, and
// on the detector's crop of the I420 frame within the difference of the two
// resampling paths (libyuv on I420 planes here, OpenCV on B, G, R there).

#include <gtest/gtest.h>
#include <png.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "face_decoder.h"
#include "face_detector.h"
#include "landmark_detector.h"
#include "landmark_model.h"

namespace {

using namespace qel::face;

const std::string kDataDir = std::string(ZELKA_TEST_SOURCE_DIR) + "/tests/face_models/data/";
constexpr float kSameFaceIoU = 0.9f;
constexpr double kSameCropPixelLimit = 0.5;
// The frame's crop is scaled by libyuv here and by OpenCV in the evaluation.
// The two resamplers differ by a fraction of a frame pixel, which a small
// crowd face's crop magnifies (a 20 px crop fills 96): the limit is 2 crop
// pixels or 0.7 frame pixels, whichever is more.
constexpr double kFrameCropPixelLimit = 2.0;
constexpr double kFramePixelLimit = 0.7;
constexpr double kCropSide = 96.0;

// An I420 frame stored as a gray picture: Y rows, then U, then V.
struct I420Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    DetectorImage image() const {
        DetectorImage img;
        img.format = kImageFormatI420;
        const int cw = width / 2, ch = height / 2;
        img.data[0] = bytes.data();
        img.data[1] = bytes.data() + size_t(width) * height;
        img.data[2] = img.data[1] + size_t(cw) * ch;
        img.width[0] = img.stride[0] = width;
        img.height[0] = height;
        for (int i = 1; i < 3; ++i) {
            img.width[i] = img.stride[i] = cw;
            img.height[i] = ch;
        }
        return img;
    }
};

bool readBgrPng(const std::string& path, std::vector<uint8_t>* pixels) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_BGR;
    pixels->resize(PNG_IMAGE_SIZE(png));
    return png.width == 96 && png.height == 96 && png_image_finish_read(&png, nullptr, pixels->data(), 0, nullptr) != 0;
}

// Worst difference of the 280 points, in pixels of the 96 x 96 crop.
double worstCropPixels(const FaceRecord& face, const std::vector<float>& want, const CropRect& rect) {
    double worst = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        const float got = i < face.points.size() ? face.points[i] : face.extraPoints[i - face.points.size()];
        const double side = i % 2 == 0 ? rect.w : rect.h;
        worst = std::max(worst, std::fabs(double(got) - want[i]) * kCropSide / side);
    }
    return worst;
}

bool readI420Png(const std::string& path, int width, int height, I420Frame* frame) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_GRAY;
    if (int(png.width) != width || int(png.height) != height * 3 / 2) {
        png_image_free(&png);
        return false;
    }
    frame->width = width;
    frame->height = height;
    frame->bytes.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, frame->bytes.data(), 0, nullptr) != 0;
}

std::vector<float> floats(const rapidjson::Value& array) {
    std::vector<float> out;
    for (const auto& v : array.GetArray()) out.push_back(v.GetFloat());
    return out;
}

rapidjson::Document readFixture() {
    std::ifstream in(kDataDir + "heldout.json");
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(text.str().c_str());
    return doc;
}

float continuousIoU(const std::vector<float>& a, const std::vector<float>& b) {
    const float w = std::min(a[2], b[2]) - std::max(a[0], b[0]);
    const float h = std::min(a[3], b[3]) - std::max(a[1], b[1]);
    if (w <= 0 || h <= 0) return 0.0f;
    return w * h / ((a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - w * h);
}

TEST(HeldOutPhotos, DetectorAndLandmarksAgreeWithThePyTorchEvaluation) {
    const rapidjson::Document doc = readFixture();
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("cases")) << "fixture missing";
    FaceDetector detector;
    ASSERT_TRUE(detector.init(kDefaultFaceScoreThreshold));
    LandmarkDetector landmarks;
    ASSERT_TRUE(landmarks.init());
    int faces = 0;
    double worstSame = 0.0, worstFrame = 0.0;
    LandmarkNet landmarkNet = createLandmarkNet(96, 96);
    ASSERT_NE(landmarkNet.net, nullptr);
    for (const auto& c : doc["cases"].GetArray()) {
        const std::string photo = c["photo"].GetString();
        I420Frame frame;
        ASSERT_TRUE(readI420Png(kDataDir + c["file"].GetString(), c["width"].GetInt(), c["height"].GetInt(), &frame))
            << photo;
        const DetectorImage image = frame.image();
        std::vector<FaceRecord> found;
        ASSERT_TRUE(detector.detect(&image, &found)) << photo;
        const auto& expected = c["faces"].GetArray();
        ASSERT_EQ(found.size(), expected.Size()) << photo;
        std::vector<bool> used(found.size(), false);
        for (const auto& e : expected) {
            const std::vector<float> box = floats(e["box"]);
            float best = 0.0f;
            size_t bestIndex = 0;
            for (size_t j = 0; j < found.size(); ++j) {
                const float iou = used[j] ? 0.0f : continuousIoU(box, found[j].box);
                if (iou > best) {
                    best = iou;
                    bestIndex = j;
                }
            }
            EXPECT_GE(best, kSameFaceIoU) << photo << " face at " << box[0] << ", " << box[1];
            used[bestIndex] = true;

            if (!e.HasMember("landmarks")) continue;
            const std::vector<float> want = floats(e["landmarks"]);
            const std::vector<float> crop = floats(e["crop"]);
            const CropRect rect = computeCropBox(box.data(), frame.width, frame.height);
            ASSERT_EQ(std::vector<float>({float(rect.x), float(rect.y), float(rect.w), float(rect.h)}), crop) << photo;
            std::vector<uint8_t> crop96;
            ASSERT_TRUE(readBgrPng(kDataDir + e["crop_file"].GetString(), &crop96)) << photo;
            LandmarkOutputs out;
            ASSERT_TRUE(runLandmarkNet(landmarkNet, crop96.data(), &out));
            FaceRecord same;
            fillLandmarks(out, rect, &same);
            ASSERT_EQ(same.points.size() + same.extraPoints.size(), want.size());
            const double sameWorst = worstCropPixels(same, want, rect);
            EXPECT_LE(sameWorst, kSameCropPixelLimit) << photo;

            FaceRecord face;
            face.box = box;
            ASSERT_TRUE(landmarks.detectLandmarks(&image, &face)) << photo;
            ASSERT_EQ(face.points.size() + face.extraPoints.size(), want.size());
            const double frameWorst = worstCropPixels(face, want, rect);
            const double frameLimit =
                std::max(kFrameCropPixelLimit, kFramePixelLimit * kCropSide / std::max(rect.w, rect.h));
            EXPECT_LE(frameWorst, frameLimit) << photo << " crop " << rect.w << " x " << rect.h;
            worstSame = std::max(worstSame, sameWorst);
            worstFrame = std::max(worstFrame, frameWorst);
            ++faces;
        }
    }
    EXPECT_GT(faces, 0);
    destroyLandmarkNet(&landmarkNet);
    std::printf(
        "landmarks of %d faces, worst difference in pixels of the 96 x 96 crop: %.4f on the same crops, "
        "%.3f on the frame's crop\n",
        faces, worstSame, worstFrame);
}

}  // namespace
