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

// Worst difference of the 280 points, in pixels of the 96 x 96 crop, whose
// units map to frame pixels as x0 + u w (map = {x0, y0, w, h}).
double worstCropPixels(const FaceRecord& face, const std::vector<float>& want, const std::vector<float>& map) {
    double worst = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        const float got = i < face.points.size() ? face.points[i] : face.extraPoints[i - face.points.size()];
        const double side = i % 2 == 0 ? map[2] : map[3];
        worst = std::max(worst, std::fabs(double(got) - want[i]) * kCropSide / side);
    }
    return worst;
}

// The network's points in frame pixels through the map.
FaceRecord mapped(const LandmarkOutputs& out, const std::vector<float>& map) {
    FaceRecord face;
    fillLandmarks(out, CropRect{0, 0, 1, 1}, &face);
    for (std::vector<float>* list : {&face.points, &face.extraPoints})
        for (size_t i = 0; i < list->size(); ++i) (*list)[i] = map[i % 2] + (*list)[i] * map[2 + i % 2];
    return face;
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
            // A crop clipped at the frame edge fills only part of the network input.
            const std::vector<float> map = floats(e["input_map"]);
            LandmarkOutputs out;
            ASSERT_TRUE(runLandmarkNet(landmarkNet, crop96.data(), &out));
            const FaceRecord same = mapped(out, map);
            ASSERT_EQ(same.points.size() + same.extraPoints.size(), want.size());
            const double sameWorst = worstCropPixels(same, want, map);
            EXPECT_LE(sameWorst, kSameCropPixelLimit) << photo;

            FaceRecord face;
            face.box = box;
            ASSERT_TRUE(landmarks.detectLandmarks(&image, &face)) << photo;
            ASSERT_EQ(face.points.size() + face.extraPoints.size(), want.size());
            const double frameWorst = worstCropPixels(face, want, map);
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

// The frame without its first `cut` columns (cut even).
I420Frame withoutLeftColumns(const I420Frame& frame, int cut) {
    I420Frame out;
    out.width = frame.width - cut;
    out.height = frame.height;
    const DetectorImage src = frame.image();
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        for (int row = 0; row < frame.height >> shift; ++row) {
            const uint8_t* from = src.data[plane] + size_t(row) * src.stride[plane] + (cut >> shift);
            out.bytes.insert(out.bytes.end(), from, from + (out.width >> shift));
        }
    }
    return out;
}

// A face that reaches past the frame edge, tracked over a few frames: the
// points stay on the part of the face that shows, where the whole-face crop
// puts them (a crop clipped at the edge and stretched to 96 x 96 drew the face
// wider than it is, and the boxes rebuilt from its points ran down the neck).
TEST(HeldOutPhotos, FaceCutByTheFrameEdgeKeepsItsPoints) {
    const rapidjson::Document doc = readFixture();
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("cases")) << "fixture missing";
    const auto& c = doc["cases"][0];
    const auto& e = c["faces"][0];
    I420Frame whole;
    ASSERT_TRUE(readI420Png(kDataDir + c["file"].GetString(), c["width"].GetInt(), c["height"].GetInt(), &whole));
    const std::vector<float> box = floats(e["box"]), want = floats(e["landmarks"]);
    const float faceWidth = box[2] - box[0];
    LandmarkDetector landmarks;
    ASSERT_TRUE(landmarks.init());
    // Cuts through the face: a quarter, then half of it outside the frame.
    for (const float share : {0.25f, 0.5f}) {
        const int cut = int(box[0] + share * faceWidth) / 2 * 2;
        const I420Frame frame = withoutLeftColumns(whole, cut);
        const DetectorImage image = frame.image();
        FaceRecord face;
        face.box = {box[0] - cut, box[1], box[2] - cut, box[3]};
        for (int pass = 0; pass < 3; ++pass) {
            ASSERT_TRUE(landmarks.detectLandmarks(&image, &face)) << share;
            double sum = 0.0;
            for (size_t i = 0; i + 1 < face.points.size(); i += 2)
                sum += std::hypot(face.points[i] - (want[i] - cut), face.points[i + 1] - want[i + 1]);
            const double meanShare = sum / (face.points.size() / 2) / faceWidth;
            EXPECT_LT(meanShare, 0.06) << share << " of the face outside, frame " << pass;
            std::vector<FaceRecord> one{face};
            landmarks.refreshFaceBoxes(&one);
            face.box = one[0].box;
        }
    }
}

}  // namespace
