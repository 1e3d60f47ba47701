// The HDR/SDR conversions end to end through the engine facade: frames and
// textures against the CPU references, the refusals, missing tables, the
// shared framebuffer and leaving the HDR modes.

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "facade/video_process_engine_impl.h"
#include "gpu_implement/gl/effect/effect_hdr_yuv_to_sdr_yuv.h"
#include "vistrel/ve_status.h"
#include "frame_desc.h"
#include "effect_fixture.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/gpu_image_context.h"
#include "gpu_implement/gl/effect/hdr_sdr_effect_support.h"
#include "hdr_sdr_reference.h"
#include "log_capture.h"
#include "processing/native_sdr_hdr_engine.h"
#include "resource_png.h"

namespace qel::video {
namespace {

using hdr_sdr::Rgb;
using hdr_sdr::Transfer;
using namespace hdr_sdr_test;

// The tables in the source tree are only read; directories with altered tables are made under the
// test output instead.
const std::string kTables = std::string(ZELKA_TEST_SOURCE_DIR) + "/libVideoProcess/res/hdr_sdr";

// Colour blocks in these tests start with primaries, transfer and matrix, in that order; many are
// written as plain numbers.
constexpr uint32_t kPrimariesBt2020 = 9;
constexpr uint32_t kTransferBt709 = 1;

// Keeps the result codes of processed frames and ignores the other callbacks, so a test can tell
// whether a frame was reported to the observer at all.
class FrameCounter : public IVideoProcessEngineObserver {
public:
    void onInitialized(int) override {}
    void onLog(int, const char*) override {}
    void onDetectResult(int, int, const std::shared_ptr<IMetaDataInfo>&, int) override {}
    void onEffectProcessed(int, int, int) override {}
    void onFrameProcessed(int result) override { frames.push_back(result); }
    std::vector<int> frames;
};

// Gives each test its own initialised engine. Tests that touch GL objects themselves do so between
// GPUImageContext::attach() and detach(), while the engine's frame calls are made outside such a
// pair.
class HdrSdrEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_unique<VideoProcessEngineImpl>();
        engine_->setObserver(&counter_);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so without a GL context no
        // test goes on with an engine that did not start.
        ASSERT_EQ(engine_->initialize(nullptr), kVeOk) << "no GL context (run under xvfb-run -a)";
    }
    void TearDown() override { engine_.reset(); }

    // Mode and table directory travel in one option, so a test changes the directory by setting
    // the same mode again. The path is put into the JSON unescaped and must hold no quotes or
    // backslashes.
    void setMode(int mode, const std::string& resPath = kTables) {
        const std::string json = "{\"mode\": " + std::to_string(mode) + ", \"resPath\": \"" + resPath + "\"}";
        ASSERT_EQ(engine_->setParameter("sdr_hdr_option", json.c_str()), kVeOk);
    }

    // The next conversion makes its effect again and loads its tables.
    void releaseEffects() {
        // Releasing effects here goes past the engine's frame calls, so the test has to make the
        // context current itself.
        GPUImageContext::attach();
        engine_->sdrHdrEngine()->ReleaseEffects();
        GPUImageContext::detach();
    }

    // A negative size keeps the one the helper sets; any other value, zero included, is declared
    // as it stands without changing the buffer. That lets a test declare a frame shorter than its
    // memory.
    static VideoFrameDesc raw(std::vector<uint8_t>& buffer, int w, int h, uint32_t format, VideoColourBlock colour,
                              int64_t size = -1) {
        VideoFrameDesc desc = test::rawFrameDesc(buffer, w, h, format, colour);
        if (size >= 0) desc.raw.size = size;
        return desc;
    }

    // The engine holds a plain pointer to the counter. Declared first, the counter is destroyed
    // last, even if TearDown did not reset the engine.
    FrameCounter counter_;
    std::unique_ptr<VideoProcessEngineImpl> engine_;
};

// Builds a tightly packed opaque image, row by row. Channels are clamped and then rounded to the
// nearest step: 0.5 becomes 127.5 and is stored as 128, and 1.2 is stored as 255.
std::vector<uint8_t> rgba(int w, int h, const std::function<Rgb(int, int)>& colourAt) {
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = colourAt(x, y);
            uint8_t* px = &out[(size_t(y) * w + x) * 4];
            for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(std::lround(std::clamp(c[i], 0.0, 1.0) * 255));
            px[3] = 255;
        }
    return out;
}

// Reads back the stored 8-bit values. The references start from these, not from the exact colours,
// so the rounding in rgba() does not count as a conversion error.
Rgb texel(const std::vector<uint8_t>& image, int w, int x, int y) {
    const uint8_t* px = &image[(size_t(y) * w + x) * 4];
    return {px[0] / 255.0, px[1] / 255.0, px[2] / 255.0};
}

TEST_F(HdrSdrEngineTest, TexturesConvertBothWaysLikeTheFormulas) {
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.name);
        const int w = c.w;
        const int h = c.h;
        // HDR to SDR: an 8-bit HLG texture, always read with the HLG table.
        const std::vector<uint8_t> hdr =
            rgba(w, h, [&](int x, int y) { return hdrSignal(testColour(x, y, w, h), Transfer::kHlg); });
        const std::vector<uint8_t> expectedSdr = rgba(w, h, [&](int x, int y) {
            return hdr_sdr::hdrYuvToSdrRgb(hdr_sdr::rgbToYuv(texel(hdr, w, x, y), hdr_sdr::kBt2020), Transfer::kHlg);
        });
        // SDR to HDR: the program's own limited-range conversion, expanded again.
        const std::vector<uint8_t> sdr = rgba(w, h, [&](int x, int y) { return testColour(x, y, w, h); });
        const std::vector<Rgb> hdrRgb = sdrToHdrRgbReference(w, h, [&](int x, int y) {
            const Rgb p = texel(sdr, w, x, y);
            // Luma in limited range, expanded four lines below. White sums to 0.9219, and (0.9219
            // - 16/255) * 255/219 is about 1.0004, clamped to 1; black gives 0.0625 - 16/255,
            // slightly below 0, clamped to 0.
            const double ly = std::clamp(0.1836 * p[0] + 0.6133 * p[1] + 0.0625 * p[2] + 0.0625, 0.0, 1.0);
            // Chroma is centred on zero until the expansion adds 0.5. Pure blue gives 0.4375,
            // which becomes 0.4375 * 255/224 + 0.5, about 0.998.
            const double lu = std::clamp(0.4375 * p[2] - 0.1016 * p[0] - 0.3398 * p[1], -0.5, 0.5);
            const double lv = std::clamp(0.4375 * p[0] - 0.3984 * p[1] - 0.0391 * p[2], -0.5, 0.5);
            return Rgb{std::clamp((ly - 16 / 255.0) * 255 / 219.0, 0.0, 1.0),
                       std::clamp(lu * 255 / 224.0 + 0.5, 0.0, 1.0), std::clamp(lv * 255 / 224.0 + 0.5, 0.0, 1.0)};
        });
        const std::vector<uint8_t> expectedHdr = rgba(w, h, [&](int x, int y) { return hdrRgb[size_t(y) * w + x]; });

        // Both inputs are made once per size and serve the two directions below.
        GPUImageContext::attach();
        auto hdrTexture = test::makeTexture(hdr, w, h);
        auto sdrTexture = test::makeTexture(sdr, w, h);
        GPUImageContext::detach();

        for (const bool toHdr : {false, true}) {
            SCOPED_TRACE(toHdr ? "SDR to HDR" : "HDR to SDR");
            setMode(toHdr ? VideoProcessEngineImpl::kSdrToHdr : VideoProcessEngineImpl::kHdrToSdr);
            const GLuint input = toHdr ? sdrTexture->id : hdrTexture->id;
            VideoFrameDesc desc = test::textureDesc(input, w, h);
            uint32_t outId = 0;
            uint64_t outHandle = 7;
            ASSERT_EQ(engine_->processTextureFrame(&desc, nullptr, &outId, &outHandle), kVeOk);
            // A failed conversion hands back the input's id, so a different id shows that a result
            // was drawn into another texture.
            ASSERT_NE(outId, input);
            GPUImageContext::attach();
            const std::vector<uint8_t> actual = test::readTexture(outId, w, h);
            GPUImageContext::detach();
            EXPECT_TRUE(test::imagesNear(toHdr ? expectedHdr : expectedSdr, actual, w, h, 2));
        }
        // Deleting textures needs a current context, so they are dropped here and not left to the
        // end of the scope, where none is attached.
        GPUImageContext::attach();
        hdrTexture.reset();
        sdrTexture.reset();
        GPUImageContext::detach();
    }
}

TEST_F(HdrSdrEngineTest, BadFramesAreRefusedAndTheBufferIsLeftAlone) {
    constexpr int w = 16;
    constexpr int h = 8;
    // Two bytes a sample: a 16 x 8 frame takes 192 bytes as I420 and 384 here.
    const int64_t tenBit = 2 * i420FrameSize(w, h);
    const int64_t i420 = i420FrameSize(w, h);
    const VideoColourBlock hlg = {kPrimariesBt2020, 15, 7, 0};
    const VideoColourBlock sdr709 = {1, kTransferBt709, 1, 0};
    // The size is the one declared in the descriptor; the memory behind it is the same for all
    // cases.
    struct Case {
        const char* name;
        int mode;
        uint32_t format;
        VideoColourBlock colour;
        int64_t size;
        int expected;
        const char* logText;  // nullptr: no error line
    };
    // The HDR to SDR refusals each change one thing from the accepted first row: size, format,
    // transfer or matrix. For SDR to HDR, 192 bytes hold the whole input but are refused, because
    // the 384-byte result goes back into the same buffer.
    const Case cases[] = {
        {"HDR to SDR, exact size", VideoProcessEngineImpl::kHdrToSdr, 9, hlg, tenBit, kVeOk, nullptr},
        {"HDR to SDR, one byte short", VideoProcessEngineImpl::kHdrToSdr, 9, hlg, tenBit - 1, kVeBadArgument, nullptr},
        {"HDR to SDR, I420 format", VideoProcessEngineImpl::kHdrToSdr, 1, hlg, tenBit, kVeBadArgument, nullptr},
        {"HDR to SDR, transfer 14",
         VideoProcessEngineImpl::kHdrToSdr,
         9,
         {9, 14, 7, 0},
         tenBit,
         kVeBadArgument,
         nullptr},
        {"HDR to SDR, matrix 9", VideoProcessEngineImpl::kHdrToSdr, 9, {9, 15, 9, 0}, tenBit, kVeBadArgument, nullptr},
        {"SDR to HDR, room for the result", VideoProcessEngineImpl::kSdrToHdr, 1, sdr709, tenBit, kVeOk, nullptr},
        {"SDR to HDR, only the I420 input", VideoProcessEngineImpl::kSdrToHdr, 1, sdr709, i420, kVeBadArgument,
         "SdrYUV2HdrYUVConvert param error! indata: "},
        {"SDR to HDR, 10-bit format", VideoProcessEngineImpl::kSdrToHdr, 9, sdr709, tenBit, kVeBadArgument,
         "SdrYUV2HdrYUVConvert param error! indata: "},
        {"SDR to HDR, matrix 2",
         VideoProcessEngineImpl::kSdrToHdr,
         1,
         {9, 1, 2, 0},
         tenBit,
         kVeBadArgument,
         "EffectSdrYUVToHdrYUV::SetSdrYUV420Data param error! primaries_: 9, transfer_: 1, matrix_: 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMode(c.mode);
        // Large enough for the 10-bit frame plus 64 bytes in each case, so only the declared size
        // decides. The extra bytes are part of the comparison after a refusal.
        std::vector<uint8_t> buffer(static_cast<size_t>(tenBit) + 64, 0x5A);
        const std::vector<uint8_t> before = buffer;
        VideoFrameDesc desc = raw(buffer, w, h, c.format, c.colour, c.size);
        // Opened after setMode(), so only lines logged while the frame is processed are searched.
        test::LogCapture log(true);
        EXPECT_EQ(engine_->processYUVFrame(&desc), c.expected);
        // An accepted frame is overwritten with its result, so only refused ones are compared.
        if (c.expected != kVeOk) {
            EXPECT_EQ(buffer, before);
        }
        if (c.logText != nullptr) {
            EXPECT_TRUE(log.contains(c.logText)) << c.logText;
        } else {
            EXPECT_FALSE(log.contains("param error"));
        }
    }
}

// A table directory holding the five files, one of them replaced.
std::string tableDirWith(const std::string& name, const char* file, int size) {
    namespace fs = std::filesystem;
    // The directory outlives the run, so a later run finds the files of the earlier one.
    const fs::path dir = fs::path(ZELKA_TEST_OUTPUT_DIR) / name;
    fs::create_directories(dir);
    // Without overwrite_existing, copy_file throws on a file left by an earlier run. Overwriting
    // also brings back a table that such a run had replaced.
    for (const auto& entry : fs::directory_iterator(kTables))
        if (entry.path().extension() == ".png")
            fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing);
    // Must follow the copying, which would otherwise restore the file. A positive size writes a
    // square image of that side with every byte 200; zero removes the file.
    if (size > 0) {
        vp_res::Image small;
        small.file = file;
        small.width = size;
        small.height = size;
        small.pixels.assign(size_t(size) * size * 4, 200);
        vp_res::writePng((dir / file).string(), small);
    } else {
        fs::remove(dir / file);
    }
    return dir.string();
}

TEST_F(HdrSdrEngineTest, MissingTablesFailUntilTheyAppearAndNeverTouchTheFrame) {
    constexpr int w = 16;
    constexpr int h = 8;
    struct Case {
        const char* name;
        int mode;
        const char* file;
        int size;  // 0: missing
    };
    const Case cases[] = {
        {"HDR to SDR, HDR10 table missing", VideoProcessEngineImpl::kHdrToSdr, "hdr2sdr_hdr10_lut_512x512_32bit.png",
         0},
        {"HDR to SDR, HLG table of 64 x 64", VideoProcessEngineImpl::kHdrToSdr, "hdr2sdr_hlg_lut_512x512_32bit.png",
         64},
        {"SDR to HDR, table missing", VideoProcessEngineImpl::kSdrToHdr, "sdr2hdr_512x512_32bit.png", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended with its tables loaded. An effect still holding them would
        // convert the frame and hide the missing file.
        releaseEffects();
        // The reference points into the array, so the subtraction gives the case's index and each
        // case gets its own directory, tables_0 to tables_2.
        setMode(c.mode, tableDirWith(std::string("tables_") + std::to_string(&c - cases), c.file, c.size));
        const bool toSdr = c.mode == VideoProcessEngineImpl::kHdrToSdr;
        // Twice the I420 size fits both directions: the 10-bit input of one and the 10-bit result
        // of the other.
        std::vector<uint8_t> buffer(2 * size_t(i420FrameSize(w, h)), 0x21);
        const std::vector<uint8_t> before = buffer;
        // The HDR frame is HLG in both cases, yet the first lacks the HDR10 table: the conversion
        // needs both tables, whichever transfer the frame has.
        VideoFrameDesc desc =
            raw(buffer, w, h, toSdr ? 9 : 1, toSdr ? VideoColourBlock{9, 15, 7, 0} : VideoColourBlock{1, 1, 1, 0});
        EXPECT_EQ(engine_->processYUVFrame(&desc), kVeFailed);
        EXPECT_EQ(engine_->processYUVFrame(&desc), kVeFailed) << "tried again, still missing";
        EXPECT_EQ(buffer, before);
        // Once the directory holds them, the next frame loads them.
        setMode(c.mode, kTables);
        EXPECT_EQ(engine_->processYUVFrame(&desc), kVeOk);
    }

    // A texture conversion without its table reports it and hands the caller's
    // texture back.
    releaseEffects();
    setMode(VideoProcessEngineImpl::kSdrToHdr, tableDirWith("tables_texture", "sdr2hdr_512x512_32bit.png", 0));
    GPUImageContext::attach();
    auto input = test::makeTexture(std::vector<uint8_t>(w * h * 4, 128), w, h);
    GPUImageContext::detach();
    VideoFrameDesc desc = test::textureDesc(input->id, w, h);
    uint32_t outId = 0;
    // Starts off zero so that the zero expected below can only have been written by the call.
    uint64_t outHandle = 3;
    EXPECT_EQ(engine_->processTextureFrame(&desc, nullptr, &outId, &outHandle), kVeFailed);
    EXPECT_EQ(outId, input->id);
    EXPECT_EQ(outHandle, 0u);
    GPUImageContext::attach();
    input.reset();
    GPUImageContext::detach();
}

TEST_F(HdrSdrEngineTest, SwitchingDirectionKeepsTheFramebufferAndModeZeroLeaves) {
    constexpr int w = 32;
    constexpr int h = 16;
    std::vector<uint8_t> hdr = pack16(hdrFrame(w, h, Transfer::kHlg, true));
    VideoFrameDesc hdrDesc = raw(hdr, w, h, 9, {9, 15, 7, 0});
    setMode(VideoProcessEngineImpl::kHdrToSdr);
    ASSERT_EQ(engine_->processYUVFrame(&hdrDesc), kVeOk);
    // Holding this reference keeps the framebuffer alive, so the later comparison cannot be met by
    // a new object at the same address.
    const std::shared_ptr<FBOBase> first = engine_->sdrHdrEngine()->outputFBO();
    ASSERT_TRUE(first);

    std::vector<uint8_t> sdr = packI420(sdrFrame(w, h, true));
    // Grows the I420 frame to make room for the 10-bit result, as the engine refuses a smaller
    // size.
    sdr.resize(2 * size_t(i420FrameSize(w, h)));
    VideoFrameDesc sdrDesc = raw(sdr, w, h, 1, {1, 1, 1, 0});
    setMode(VideoProcessEngineImpl::kSdrToHdr);
    ASSERT_EQ(engine_->processYUVFrame(&sdrDesc), kVeOk);
    EXPECT_EQ(engine_->sdrHdrEngine()->outputFBO(), first);
    // Two frames have been converted by now, and neither was reported to the observer.
    EXPECT_TRUE(counter_.frames.empty());

    // Mode 0 hands frames to the effect chain again; with no effects chosen it
    // refuses them, and says so to the observer as the chain does.
    setMode(VideoProcessEngineImpl::kHdrNone);
    EXPECT_EQ(engine_->hdrMode(), VideoProcessEngineImpl::kHdrNone);
    std::vector<uint8_t> plain = packI420(sdrFrame(w, h, true));
    VideoFrameDesc plainDesc = raw(plain, w, h, 1, {1, 1, 1, 0});
    EXPECT_EQ(engine_->processYUVFrame(&plainDesc), kVeBadArgument);
    // Comparing the whole list checks the code and also that it was reported once.
    EXPECT_EQ(counter_.frames, std::vector<int>{kVeBadArgument});
}

// The effect writes only into planes that hold the framebuffer's picture; a
// smaller frame is refused and left unmarked.
using HdrYuvEffectTest = test::FramebufferTest;

// Drives the effect without the engine: initialise, load tables, enable, set the input and the
// framebuffer, then draw.
TEST_F(HdrYuvEffectTest, ReadBackRefusesPlanesSmallerThanThePicture) {
    constexpr int w = 16;
    constexpr int h = 8;
    EffectHdrYUVToSdrYUV effect;
    ASSERT_EQ(effect.Init(), kVeOk);
    ASSERT_TRUE(effect.LoadLuts(kTables));
    effect.SetEnable(true);
    std::vector<uint8_t> hdr = pack16(hdrFrame(w, h, Transfer::kHlg, true));
    ASSERT_EQ(effect.SetHdrYUVData(9, w, h, hdr.data(), static_cast<int64_t>(hdr.size()), {9, 15, 7, 0}), kVeOk);
    effect.SetOutputFBO(fbo(w, h));

    std::shared_ptr<I420VideoFrame> narrow;
    makeSharedI420VideoFrame(narrow, true);
    // Half the picture's width at its full height, with strides to match, so the width alone is
    // too small.
    ASSERT_EQ(narrow->Allocate(w / 2, h, w / 2, w / 4, w / 4), 0);
    EXPECT_EQ(effect.Draw(narrow), kVeBadArgument);
    EXPECT_NE(narrow->colourMatrix, 1) << "not marked as holding the BT.709 result";

    std::shared_ptr<I420VideoFrame> whole;
    makeSharedI420VideoFrame(whole, true);
    ASSERT_EQ(whole->Allocate(w, h, w, w / 2, w / 2), 0);
    // The refused draw used up nothing: the same effect draws into the larger frame without its
    // input being set again.
    EXPECT_EQ(effect.Draw(whole), kVeOk);
    EXPECT_EQ(whole->colourRange, 1);
    EXPECT_EQ(whole->colourMatrix, 1);
    effect.Release();
}

}  // namespace
}  // namespace qel::video
