// The YUV conversions through the exported engine, loaded as the host loads
// it: synthetic frames against the CPU references at an even and an odd size,
// and the astronaut photo through SDR -> HLG -> SDR, with pictures saved.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "exported_engine.h"
#include "hdr_sdr_reference.h"
#include "resource_png.h"

namespace {

using hdr_sdr::Rgb;
using hdr_sdr::Transfer;
using namespace hdr_sdr_test;
using qel::video::VideoColourBlock;
using qel::video::VideoFrameDesc;

constexpr int kHdrToSdr = 1;
constexpr int kSdrToHdr = 2;
constexpr int kOk = 0;
// Built from a source path fixed when the test is compiled, so the tables are found whatever the
// working directory is.
const std::string kTables = std::string(ZELKA_TEST_SOURCE_DIR) + "/libVideoProcess/res/hdr_sdr";

// Bytes of a 4:2:0 frame at two bytes a sample, with chroma sides rounded up. 37 x 23 gives 2 *
// (851 + 2 * 19 * 12) = 2614.
size_t tenBitBytes(int w, int h) { return 2 * (size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2)); }

class ExportedEngine : public qel::video::test::ExportedEngineTest {
protected:
    // Returns void because ASSERT_EQ cannot be used in a function that returns a value.
    void setMode(int mode) {
        const std::string json = "{\"mode\": " + std::to_string(mode) + ", \"resPath\": \"" + kTables + "\"}";
        ASSERT_EQ(engine_->setParameter("sdr_hdr_option", json.c_str()), kOk);
    }

    // The engine converts in place: callers read the result from the same buffer, so it must
    // already be big enough for the larger of input and output.
    int process(std::vector<uint8_t>& buffer, int w, int h, uint32_t format, VideoColourBlock colour) {
        const VideoFrameDesc desc = qel::video::test::rawFrameDesc(buffer, w, h, format, colour);
        return engine_->processYUVFrame(&desc);
    }
};

TEST_F(ExportedEngine, HdrYuvFramesConvertToSdrLikeTheFormulas) {
    setMode(kHdrToSdr);
    // The mode is set once, so the same engine takes all four frames and has to follow each change
    // of transfer and size.
    for (const Transfer transfer : {Transfer::kHlg, Transfer::kPq}) {
        for (const SizeCase& c : kSizes) {
            SCOPED_TRACE(std::string(transfer == Transfer::kHlg ? "HLG, " : "PQ, ") + c.name);
            const Planes<uint16_t> in = hdrFrame(c.w, c.h, transfer, c.limited);
            std::vector<uint8_t> buffer = pack16(in);
            // Only two fields vary: the second is 15 with HLG and 13 with PQ, the last is 0 for
            // limited range and 1 for full.
            const VideoColourBlock colour = {9, transfer == Transfer::kHlg ? 15u : 13u, 7, c.limited ? 0u : 1u};
            ASSERT_EQ(process(buffer, c.w, c.h, 9, colour), kOk);

            // Computed from the planes, not from the buffer, which no longer holds the input after
            // the call.
            const Planes<uint8_t> expected = hdrToSdrReference(in, c.limited, transfer);
            // The 8-bit result fills only the front half of the buffer: 4608 of 9216 bytes at 64 x
            // 48.
            const Planes<uint8_t> actual = unpack<uint8_t>(buffer.data(), c.w, c.h);
            EXPECT_TRUE(planesNear(expected.y, actual.y, c.w, 2)) << "Y, last column included";
            // PQ chroma bends faster than the 64-step table follows: up to 3 codes.
            const int chroma = transfer == Transfer::kPq ? 3 : 2;
            EXPECT_TRUE(planesNear(expected.u, actual.u, expected.cw(), chroma)) << "U";
            EXPECT_TRUE(planesNear(expected.v, actual.v, expected.cw(), chroma)) << "V";
        }
    }
}

TEST_F(ExportedEngine, SdrYuvFramesConvertToHdrLikeTheFormulas) {
    setMode(kSdrToHdr);
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(c.name);
        const Planes<uint8_t> in = sdrFrame(c.w, c.h, c.limited);
        std::vector<uint8_t> buffer = packI420(in);
        // The output needs twice the input's bytes, so the buffer grows before the call. A sample
        // left unwritten in the new half would read 0xEEEE, far above the 10-bit maximum of 1023,
        // and fail the comparison.
        buffer.resize(tenBitBytes(c.w, c.h), 0xEE);
        ASSERT_EQ(process(buffer, c.w, c.h, 1, {1, 1, 1, c.limited ? 0u : 1u}), kOk);

        const Planes<uint16_t> expected = sdrToHdrReference(in, c.limited);
        const Planes<uint16_t> actual = unpack<uint16_t>(buffer.data(), c.w, c.h);
        // 8 codes of 1023 are about the same error as 2 codes of 255.
        EXPECT_TRUE(planesNear(expected.y, actual.y, c.w, 8)) << "Y";
        EXPECT_TRUE(planesNear(expected.u, actual.u, expected.cw(), 8)) << "U";
        EXPECT_TRUE(planesNear(expected.v, actual.v, expected.cw(), 8)) << "V";
    }
}

// Y'CbCr planes, full range, to RGBA for viewing.
template <typename T>
vp_res::Image picture(const Planes<T>& p, hdr_sdr::Matrix m, const std::string& file) {
    // 16-bit samples carry 10-bit codes, so they are scaled by 1023 and not by 65535.
    const double maxCode = sizeof(T) == 1 ? 255.0 : 1023.0;
    vp_res::Image image;
    image.file = file;
    image.width = p.w;
    image.height = p.h;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            // Each 2 x 2 block shares one chroma sample, without interpolation. At 37 x 23 the
            // last pixel (36, 22) reads 11 * 19 + 18 = 227, the final sample.
            const size_t c = size_t(y / 2) * p.cw() + x / 2;
            const Rgb rgb =
                hdr_sdr::yuvToRgb({p.y[size_t(y) * p.w + x] / maxCode, p.u[c] / maxCode, p.v[c] / maxCode}, m);
            for (const double v : rgb) image.pixels.push_back(static_cast<uint8_t>(std::lround(v * 255)));
            image.pixels.push_back(255);
        }
    return image;
}

TEST_F(ExportedEngine, AstronautRoundTripsThroughHlg) {
    vp_res::Image photo;
    ASSERT_TRUE(vp_res::readPng(std::string(ZELKA_TEST_SOURCE_DIR) + "/tests/data/astronaut.png", photo));
    // The pixel step below knows only three or four channels, so palette and grey images stop
    // here.
    ASSERT_TRUE(photo.colorType == PNG_COLOR_TYPE_RGB || photo.colorType == PNG_COLOR_TYPE_RGB_ALPHA);
    const size_t channels = photo.colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    const int w = photo.width;
    const int h = photo.height;
    const Planes<uint8_t> sdr = subsample<uint8_t>(
        w, h,
        [&](int x, int y) {
            const uint8_t* px = &photo.pixels[(size_t(y) * w + x) * channels];
            return hdr_sdr::rgbToYuv({px[0] / 255.0, px[1] / 255.0, px[2] / 255.0}, hdr_sdr::kBt709);
        },
        8, false);

    std::vector<uint8_t> buffer = packI420(sdr);
    buffer.resize(tenBitBytes(w, h));
    setMode(kSdrToHdr);
    ASSERT_EQ(process(buffer, w, h, 1, {1, 1, 1, 1}), kOk);
    // Copied out now because the next call overwrites the buffer.
    const Planes<uint16_t> hlg = unpack<uint16_t>(buffer.data(), w, h);

    setMode(kHdrToSdr);
    // The second pass reads the first one's output directly, declared as full-range HLG.
    ASSERT_EQ(process(buffer, w, h, 9, {9, 15, 7, 1}), kOk);
    const Planes<uint8_t> back = unpack<uint8_t>(buffer.data(), w, h);

    const std::filesystem::path out(ZELKA_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(out);
    // Saved before the checks, so the pictures are there to look at when a check fails.
    vp_res::writePng((out / "astronaut_sdr_before.png").string(), picture(sdr, hdr_sdr::kBt709, ""));
    // The HLG signal is shown as it is, with no tone mapping.
    vp_res::writePng((out / "astronaut_hlg_signal.png").string(), picture(hlg, hdr_sdr::kBt2020, ""));
    vp_res::writePng((out / "astronaut_sdr_after.png").string(), picture(back, hdr_sdr::kBt709, ""));

    // Luma comes back within a few codes nearly everywhere; what strays sits on
    // the gamut's faces, where the tables bend (saturated and clipped pixels).
    size_t close = 0;
    int worst = 0;
    for (size_t i = 0; i < sdr.y.size(); ++i) {
        const int d = std::abs(int(sdr.y[i]) - int(back.y[i]));
        worst = std::max(worst, d);
        if (d <= 3) ++close;
    }
    // At least 98 % of the pixels must be within 3 codes; the worst error is only reported.
    EXPECT_GE(double(close) / sdr.y.size(), 0.98) << "worst " << worst;
    double meanChroma = 0;
    for (size_t i = 0; i < sdr.u.size(); ++i)
        meanChroma += std::abs(int(sdr.u[i]) - int(back.u[i])) + std::abs(int(sdr.v[i]) - int(back.v[i]));
    // Mean error over U and V together: 1 code off in every U and 2 in every V gives exactly 1.5,
    // which fails.
    EXPECT_LT(meanChroma / (2 * sdr.u.size()), 1.5);
}

}  // namespace
