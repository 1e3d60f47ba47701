#include <vector>

#include "extension_test_support.h"
#include "vistrel/ve_status.h"
#include "host_video_frame.h"

namespace qel::ext::test {
namespace {

class VideoProcessFrameTest : public VideoProcessTest {
protected:
    void SetUp() override {
        VideoProcessTest::SetUp();
        process->init();
        // Drops what init reported, so the counts of costs, events and log lines start with the
        // first frame.
        control->clear();
    }
    // Sizes a 4:2:0 picture: one full luma plane plus two quarter-size chroma planes make 3/2
    // samples per pixel, doubled in bytes for 16-bit samples. So 16x16 needs 384 bytes, and 64x32
    // in 16 bits needs 6144. The description points into pixels, which the next call reassigns, so
    // finish with one description before building another.
    HostFrameDescription buffer(int w, int h, int format = kHostFormatI420) {
        const size_t bytes = static_cast<size_t>(w) * h * 3 / 2 * (format == kHostFormatI420x16 ? 2 : 1);
        pixels.assign(bytes, 0);
        return host::bufferDescription(pixels.data(), static_cast<int32_t>(bytes), w, h, format);
    }
    std::vector<uint8_t> pixels;
};

TEST_F(VideoProcessFrameTest, WithoutAnEngineNothingIsReported) {
    process->release();
    auto d = buffer(16, 16);
    // The missing engine is noticed before any cost is reported, unlike an unknown frame type,
    // which still counts.
    EXPECT_EQ(process->processFrame(&d), -3);
    EXPECT_TRUE(control->costs().empty());
}

// Each row pairs host codes with the engine codes expected for them. Host code 2, unspecified,
// becomes all ones for primaries, transfer and matrix, while a code the tables lack becomes 0.
// Range differs: 1 gives 0, 2 gives 1, and both 0 and 3 give all ones.
TEST_F(VideoProcessFrameTest, HostColourCodesMapToEngineCodes) {
    struct Case {
        const char* name;
        int32_t primaries, transfer, matrix, range;
        uint32_t ePrimaries, eTransfer, eMatrix, eRange;
    } cases[] = {
        {"BT.709 limited", 1, 1, 1, 1, 1, 0, 1, 0},
        {"unspecified", 2, 2, 2, 0, uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1)},
        {"BT.2020 full, PQ", 9, 16, 9, 2, 6, 13, 7, 1},
        {"BT.2020 limited, HLG", 9, 18, 9, 1, 6, 15, 7, 0},
        {"codes the tables do not list", 3, 19, 3, 3, 0, 0, 0, uint32_t(-1)},
        {"BT.601", 6, 6, 6, 1, 4, 3, 4, 0},
    };
    for (const Case& c : cases) {
        auto d = buffer(16, 8);
        d.primaries = c.primaries, d.transfer = c.transfer, d.matrixCoefficients = c.matrix, d.range = c.range;
        // Cleared per case so that at(0) is the frame of this case and not of the first one.
        fakeWorld().frames.clear();
        ASSERT_EQ(process->processFrame(&d), 0) << c.name;
        const auto& f = fakeWorld().frames.at(0);
        EXPECT_EQ(f.kind, video::kFrameKindRaw);
        EXPECT_EQ(f.raw.format, 1u) << c.name;
        EXPECT_EQ(f.raw.data, pixels.data());
        EXPECT_EQ(f.raw.size, 16 * 8 * 3 / 2);
        EXPECT_EQ(f.width, 16);
        EXPECT_EQ(f.height, 8);
        EXPECT_EQ(f.raw.colour.primaries, c.ePrimaries) << c.name;
        EXPECT_EQ(f.raw.colour.transfer, c.eTransfer) << c.name;
        EXPECT_EQ(f.raw.colour.matrix, c.eMatrix) << c.name;
        EXPECT_EQ(f.raw.colour.range, c.eRange) << c.name;
    }
}

// Mode 1 turns a 16-bit frame into an 8-bit one, and mode 2 does the reverse. The description must
// name the new layout only when the engine succeeded, or the host would read the buffer in the
// wrong format.
TEST_F(VideoProcessFrameTest, ConversionsRewriteTheDescriptionOnlyOnSuccess) {
    process->setParameter("sdr_hdr_option", R"({"mode":1})");
    auto hdr = buffer(64, 32, kHostFormatI420x16);
    const int32_t hdrSize = hdr.size;
    EXPECT_EQ(process->processFrame(&hdr), 0);
    EXPECT_EQ(fakeWorld().frames.back().raw.format, 9u);
    EXPECT_EQ(hdr.format, kHostFormatI420);
    // Half the bytes for the same picture: 6144 in 16 bits become 3072 in 8 bits.
    EXPECT_EQ(hdr.size, hdrSize / 2);
    EXPECT_EQ(hdr.primaries, 1);
    EXPECT_EQ(hdr.transfer, 1);
    EXPECT_EQ(hdr.matrixCoefficients, 1);
    EXPECT_EQ(hdr.range, 2);

    // An 8-bit frame in mode 1 is an ordinary frame.
    auto sdr = buffer(64, 32);
    // A full copy taken before the call, so a change to any field shows in the memcmp, not only
    // the format and size.
    const HostFrameDescription before = sdr;
    EXPECT_EQ(process->processFrame(&sdr), 0);
    EXPECT_EQ(std::memcmp(&before, &sdr, sizeof(sdr)), 0);

    process->setParameter("sdr_hdr_option", R"({"mode":2})");
    // The engine's error must come back unchanged, with the format still 8-bit.
    fakeWorld().script.frameResult = -6;
    auto failed = buffer(64, 32);
    EXPECT_EQ(process->processFrame(&failed), -6);
    EXPECT_EQ(failed.format, kHostFormatI420);
    EXPECT_TRUE(logged("VideoProcess SDR2HDR result: -6"));
    fakeWorld().script.frameResult = 0;
    auto up = buffer(64, 32);
    EXPECT_EQ(process->processFrame(&up), 0);
    EXPECT_EQ(up.format, kHostFormatI420x16);
    // The same 64x32 picture in 16 bits: 3072 bytes become 6144.
    EXPECT_EQ(up.size, 64 * 32 * 3);
    EXPECT_EQ(up.transfer, 18);
    EXPECT_EQ(up.primaries, 9);
    // The result moved from -6 to 0, and that change is what brings out a new line.
    EXPECT_TRUE(logged("VideoProcess SDR2HDR result: 0"));
    EXPECT_FALSE(logged("VideoProcess HDR2SDR result: 0"));  // the first success equals the initial result
}

TEST_F(VideoProcessFrameTest, BuffersThatDoNotHoldTheirPictureAreRefusedBeforeTheEngine) {
    struct Case {
        const char* name;
        int w, h, format, sizeDelta;
        bool nullData;
        int mode;
    } cases[] = {
        {"one byte short", 32, 16, kHostFormatI420, -1, false, 0},
        {"zero width", 0, 16, kHostFormatI420, 0, false, 0},
        {"negative height", 32, -16, kHostFormatI420, 0, false, 0},
        {"null data", 32, 16, kHostFormatI420, 0, true, 0},
        {"16-bit frame read as 8-bit", 32, 16, kHostFormatI420x16, 0, false, 0},
        {"16-bit frame one byte short", 32, 16, kHostFormatI420x16, -1, false, 1},
        {"unknown format", 32, 16, 3, 0, false, 0},
    };
    for (const Case& c : cases) {
        process->setParameter("sdr_hdr_option", c.mode ? R"({"mode":1})" : R"({"mode":0})");
        // Starts from a correct 32x16 buffer and then overwrites single fields, so each case has
        // one thing wrong. The 8-bit picture needs 768 bytes and the short case claims 767; in 16
        // bits it is 1535 against 1536.
        auto d = buffer(32, 16, c.format == kHostFormatI420x16 ? c.format : kHostFormatI420);
        d.width = c.w, d.height = c.h, d.format = c.format;
        d.size += c.sizeDelta;
        if (c.nullData) d.data = nullptr;
        fakeWorld().frames.clear();
        // The empty frame list matters as much as the code: the engine must not see a description
        // whose size does not cover its picture. A 16-bit frame is refused in mode 0 although its
        // 1536 bytes would be more than enough for 8 bits.
        EXPECT_EQ(process->processFrame(&d), video::kVeBadArgument) << c.name;
        EXPECT_TRUE(fakeWorld().frames.empty()) << c.name;
    }
    // A refusal leaves no lasting state behind; the last case also left the mode at 0, so an
    // ordinary frame goes through.
    auto good = buffer(32, 16);
    EXPECT_EQ(process->processFrame(&good), 0);
}

TEST_F(VideoProcessFrameTest, TextureFramesTakeTheEnginesTextureAndHandlesAreRefused) {
    // For texture frames the description's size field carries the texture id and its format field
    // the texture type, as the checks on the engine's record show.
    HostFrameDescription t{};
    t.type = kHostFrameTextureWithBuffer;
    t.format = 7;
    t.size = 5;  // input texture id
    t.width = 32, t.height = 16;
    // Fills the matrix with 2 to 17, so a matrix left alone (first element 2) can be told from one
    // that was reset (first elements 1 and 0).
    for (int i = 0; i < 16; ++i) t.matrix[i] = float(i + 2);
    std::vector<uint8_t> yuv(32 * 16 * 3 / 2);
    t.yuvFormat = kHostFormatI420, t.yuvData = yuv.data(), t.yuvSize = int64_t(yuv.size());

    // An answer equal to the input id means the picture is still in the host's texture, so its
    // matrix stays valid. The format is rewritten to the 8-bit one even so.
    fakeWorld().script.outTextureId = 5;  // the engine answers its own input
    auto same = t;
    EXPECT_EQ(process->processFrame(&same), 0);
    EXPECT_EQ(same.format, kHostFormatI420);
    EXPECT_EQ(same.matrix[0], 2.0f);
    ASSERT_NE(fakeWorld().companions.back(), nullptr);

    fakeWorld().script.outTextureId = 9;
    fakeWorld().script.outValue = 77;
    // Copied from t, which still holds id 5. Here the engine answers with texture 9, so the id and
    // the output value are replaced and the host's matrix, which described the old texture, is
    // reset.
    auto other = t;
    EXPECT_EQ(process->processFrame(&other), 0);
    EXPECT_EQ(other.size, 9);
    EXPECT_EQ(other.outputValue, 77u);
    EXPECT_EQ(other.matrix[0], 1.0f);
    EXPECT_EQ(other.matrix[1], 0.0f);
    const auto& rec = fakeWorld().frames.back();
    EXPECT_EQ(rec.kind, video::kFrameKindTexture);
    EXPECT_EQ(rec.texture.textureType, 7u);
    EXPECT_EQ(rec.texture.textureId, 5);

    auto plain = t;
    // The YUV fields are still filled in, but only the type with a buffer makes them a companion,
    // so the engine gets null.
    plain.type = kHostFrameTexture;
    process->processFrame(&plain);
    EXPECT_EQ(fakeWorld().companions.back(), nullptr);

    HostFrameDescription h{};
    h.type = kHostFrameNativeHandle;
    h.width = 8, h.height = 8;
    EXPECT_EQ(process->processFrame(&h), -5);
    HostFrameDescription unknown{};
    unknown.type = 3;
    const size_t costs = control->costs().size();
    EXPECT_EQ(process->processFrame(&unknown), -1);
    EXPECT_EQ(control->costs().size(), costs + 1);  // still counted and reported
}

// A line is due when either the type or the companion format changes. The second texture frame
// keeps type 5 and is logged again because its format went from 1 to 2. A plain buffer has no
// companion and shows -1.
TEST_F(VideoProcessFrameTest, TypeChangesAreLoggedWithTheCompanionFormat) {
    auto b = buffer(16, 16);
    process->processFrame(&b);
    HostFrameDescription t{};
    t.type = kHostFrameTextureWithBuffer;
    t.width = t.height = 16;
    t.yuvFormat = 1;
    process->processFrame(&t);
    t.yuvFormat = 2;
    process->processFrame(&t);
    EXPECT_TRUE(logged("VideoProcess frame type changed: 0, format: -1"));
    EXPECT_TRUE(logged("VideoProcess frame type changed: 5, format: 1"));
    EXPECT_TRUE(logged("VideoProcess frame type changed: 5, format: 2"));
}

TEST_F(VideoProcessFrameTest, ClosingWindowsLogTheAverageForBeautyFilters) {
    process->setFilterName("vistrel");
    auto d = buffer(16, 16);
    process->processFrame(&d);  // opens the window
    // Exactly 3000 ms after opening, the window must stay open; the single millisecond added later
    // closes it. The average is 0 because the clock stands still during the engine call.
    fakeNow() += 3000;
    process->processFrame(&d);
    EXPECT_FALSE(logged("BeautyEngine process avg time:")) << "the window closes only past 3000 ms";
    fakeNow() += 1;
    process->processFrame(&d);
    EXPECT_TRUE(logged("BeautyEngine process avg time:0"));
}

TEST_F(VideoProcessFrameTest, SharpenWindowsAskTheHostToLowerTheWorkOnceTheAverageExceedsTheLimit) {
    // Every engine call takes 25 ms of the test's clock.
    struct Clocked : FakeEngine {
        // Moving the clock inside the engine call makes the process measure a cost of 25 ms, as it
        // reads the same clock through fakeClock.
        int processYUVFrame(const video::VideoFrameDesc* f) override {
            fakeNow() += 25;
            return FakeEngine::processYUVFrame(f);
        }
    };
    // The fixture's process already has an ordinary engine, so it is released and replaced by one
    // whose factory makes the clocked engine. The filter name and options are set again, since
    // they belonged to the old object.
    process->release();
    process = host::HostRef<VideoProcess>::retain(new VideoProcess(
        host::HostRef<IHostFilterControl>::retain(control.get()),
        [](bool) -> video::IVideoProcessEngine* { return new Clocked; }, &fakeClock));
    process->setFilterName("sharpen");
    process->setParameter("sharpen_option", R"({"uid":42})");
    process->init();
    control->clear();
    auto d = buffer(16, 16);
    process->processFrame(&d);  // opens the first window
    std::vector<float> averages;
    for (int window = 0; window < 8; ++window) {
        // The 25 ms the engine adds take each round past the 3000 ms limit, so every round closes
        // one window.
        fakeNow() += 3000;
        process->processFrame(&d);
        averages.push_back(process->sharpenCostAverage());
        EXPECT_EQ(control->messages().size(), window == 7 ? 1u : 0u) << window;
    }
    // The numbers fit a smoothed average that starts at 0 and takes 0.2 of each new 25: after n
    // windows it is 25 * (1 - 0.8^n). Seven windows give 19.76, still under the limit of 20, and
    // the eighth gives 20.81, which triggers the message.
    EXPECT_NEAR(averages[6], 19.76f, 0.01f);
    EXPECT_NEAR(averages[7], 20.81f, 0.01f);
    const auto events = control->events();
    // Eight windows leave nine events. The extra one comes last and carries type 0 in place of 11,
    // which asks the host to lower the work.
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0].key, "sharpen_type");
    EXPECT_EQ(events[0].value, R"({"uid":42,"type":11})");
    EXPECT_EQ(events[8].value, R"({"uid":42,"type":0})");
    EXPECT_EQ(control->messages()[0].text, "aver_costtime too large");
    size_t overLimit = 0;
    for (const auto& line : control->logLines())
        overLimit += line.text.starts_with("avg gpu sharpen sr cost time is20.8") && line.text.ends_with(", max:20,\n");
    EXPECT_EQ(overLimit, 1u);
    const auto values = control->values();
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values[0].code, 241);
    EXPECT_EQ(values[0].value, 11);
    EXPECT_EQ(values[1].code, 242);
    EXPECT_EQ(values[1].value, 25);
    EXPECT_EQ(control->costs().back(), 0);
}

}  // namespace
}  // namespace qel::ext::test
