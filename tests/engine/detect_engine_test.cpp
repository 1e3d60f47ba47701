/*
 * Checks when NativeDetectEngine analyses a frame and where the result goes. Detectors are created
 * by type and switched on separately; Process then runs them on the luma plane, attaches the
 * statistics to the frame under the detector's type and hands the same object to the observer. A
 * frame that holds just a texture is first read back into planes, which needs GL, so that case has
 * its own fixture.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "detect/meta_data_frame_stats.h"
#include "vistrel/ve_status.h"
#include "frame/i420_size.h"
#include "gl_test_fixture.h"
#include "processing/native_detect_engine.h"
#include "recording_observer.h"

namespace qel::video {
namespace {

// The frame points into packed, which must therefore outlive it and keep its size.
std::shared_ptr<I420VideoFrame> wrapPacked(std::vector<uint8_t>& packed, int w, int h) {
    const int cw = i420ChromaExtent(w), ch = i420ChromaExtent(h);
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    frame->WrapPlanes(w * h, packed.data(), cw * ch, packed.data() + w * h, cw * ch, packed.data() + w * h + cw * ch, w,
                      h, w, cw, cw);
    return frame;
}

TEST(DetectEngine, DetectorsAreMadeOncePerType) {
    NativeDetectEngine engine;
    EXPECT_EQ(engine.SetDetections({}), kVeBadArgument);
    EXPECT_EQ(engine.SetDetections({1}), 0);
    EXPECT_EQ(engine.SetDetections({1}), 0);
    EXPECT_EQ(engine.detectorCount(), 1u);
    // Type 2 is accepted but adds no detector, as the unchanged count below shows; type 0 is
    // refused outright.
    EXPECT_EQ(engine.CreateDetector(2), 0);
    EXPECT_EQ(engine.CreateDetector(0), kVeUnsupported);
    EXPECT_EQ(engine.detectorCount(), 1u);
    // A new detector starts switched off, so SetDetections alone does not make Process analyse
    // anything.
    EXPECT_FALSE(engine.detector(1)->enabled);
    engine.SetBrightnessDetectEnabled(true);
    EXPECT_TRUE(engine.detector(1)->enabled);
}

TEST(DetectEngine, YUVFrameGetsStatisticsAttached) {
    const int w = 64, h = 48;
    std::vector<uint8_t> packed(w * h * 3 / 2, 128);
    // Luma is 40 and chroma 128, so the mean reveals which bytes were read: 3072 luma bytes give
    // 40, whereas all 4608 bytes would give about 69.
    std::fill(packed.begin(), packed.begin() + w * h, 40);
    auto frame = wrapPacked(packed, w, h);
    // The engine keeps a plain pointer to the observer. Declared first, the observer is destroyed
    // after the engine.
    test::RecordingObserver observer;
    NativeDetectEngine engine;
    engine.observer = &observer;
    engine.SetDetections({1});

    // Disabled: nothing runs, nothing is attached or reported.
    EXPECT_EQ(engine.Process(frame, packed.data(), static_cast<int>(packed.size()), 1, false), kVeNotReady);
    EXPECT_FALSE(frame->GetAttachment(1));
    EXPECT_TRUE(observer.detects.empty());

    engine.SetBrightnessDetectEnabled(true);
    // The skip flag wins over an enabled detector. This call must not reach the observer either,
    // since exactly one report is expected further down.
    EXPECT_EQ(engine.Process(frame, packed.data(), static_cast<int>(packed.size()), 1, true), kVeUnsupported) << "skip";
    ASSERT_EQ(engine.Process(frame, packed.data(), static_cast<int>(packed.size()), 1, false), 0);
    auto stats = std::dynamic_pointer_cast<MetaDataFrameStats>(frame->GetAttachment(1));
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->mean, 40u);
    ASSERT_EQ(observer.detects.size(), 1u);
    EXPECT_EQ(observer.detects[0].result, 0);
    EXPECT_EQ(observer.detects[0].detectType, 1);
    // Compares pointers: the observer receives the object attached to the frame, not a copy.
    EXPECT_EQ(observer.detects[0].info, stats);
}

TEST(DetectEngine, RefusesMissingInput) {
    NativeDetectEngine engine;
    std::vector<uint8_t> packed(16 * 16 * 3 / 2, 0);
    auto frame = wrapPacked(packed, 16, 16);
    // No detector exists yet, but the first two calls report a bad argument, so arguments are
    // checked before detectors. The size is 16 * 16 * 3 / 2 = 384 bytes.
    EXPECT_EQ(engine.Process(nullptr, packed.data(), 384, 1, false), kVeBadArgument);
    EXPECT_EQ(engine.Process(frame, nullptr, 0, 1, false), kVeBadArgument);
    EXPECT_EQ(engine.Process(frame, packed.data(), 384, 1, false), kVeNotReady) << "no detector";
}

class DetectEngineGLTest : public test::GLTest {};

// Texture-only frames are read back first; the luma rows then sit at a stride
// rounded up to 16, which the detector must follow for every width.
TEST_F(DetectEngineGLTest, TextureFrameIsReadBackForTheDetector) {
    const int w = 50, h = 30;
    std::vector<uint8_t> rgba(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(y * w + x) * 4];
            const uint8_t v = x < w / 2 ? 0 : 255;  // left half black, right half white
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    auto texture = test::makeTexture(rgba, w, h);
    std::shared_ptr<I420VideoFrame> frame;
    makeSharedI420VideoFrame(frame, true);
    frame->flags = 2;
    frame->textureId = texture->id;
    frame->textureType = 1;
    // Full range maps black to 0 and white to 255. Limited range would give 16 and 235 and leave
    // the two histogram bins checked below empty.
    frame->colourRange = 1;
    frame->colourMatrix = 4;
    frame->SetWidth(w);
    frame->SetHeight(h);

    test::RecordingObserver observer;
    NativeDetectEngine engine;
    engine.observer = &observer;
    engine.SetDetections({1});
    engine.SetBrightnessDetectEnabled(true);
    // No packed data is passed; the detector has to work on the planes that the read-back creates.
    ASSERT_EQ(engine.Process(frame, nullptr, 0, 1, false), 0);
    EXPECT_EQ(frame->flags, 3u);
    EXPECT_GT(frame->Stride(0), w);
    auto stats = std::dynamic_pointer_cast<MetaDataFrameStats>(frame->GetAttachment(1));
    ASSERT_TRUE(stats);
    // The count must be 50 * 30 = 1500. Walking the padded rows of 64 would count 1920 samples,
    // and reading them as if packed would mix padding into the histogram.
    EXPECT_EQ(stats->count, w * h);
    EXPECT_FLOAT_EQ(stats->darkRatio, 0.5f);
    // A tolerance of 0.0 makes this exact: each sample falls into bin 0 or bin 255, with no
    // blended values along the edge between the halves.
    EXPECT_NEAR(static_cast<double>(stats->hist[0] + stats->hist[255]), w * h, 0.0);
    ASSERT_EQ(observer.detects.size(), 1u);
    EXPECT_EQ(observer.detects[0].result, 0);

    engine.ReleaseGLResources();
    // Clearing the planes bit and the plane sizes makes the frame texture-only again, so this call
    // needs the GL objects that were just released.
    frame->flags = 2;
    frame->ResetPlaneSizes();
    EXPECT_EQ(engine.Process(frame, nullptr, 0, 1, false), 0) << "the read-back is made again";
}

}  // namespace
}  // namespace qel::video
