#include <gtest/gtest.h>

#include <vector>

#include "table_lookup.h"

namespace {

using hdr_sdr::Rgb;
using hdr_sdr::Transfer;
using namespace hdr_sdr_test;

constexpr double kCode8 = 1.0 / 255.0;

struct Tables {
    std::shared_ptr<qel::video::ARGBFrame> yuvHlg = loadTable("hdr2sdr_hlg_lut_512x512_32bit.png");
    std::shared_ptr<qel::video::ARGBFrame> yuvPq = loadTable("hdr2sdr_hdr10_lut_512x512_32bit.png");
    std::shared_ptr<qel::video::ARGBFrame> texHlg = loadTable("hdr2sdr_hlg_lut_tex_512x512_32bit.png");
    std::shared_ptr<qel::video::ARGBFrame> texPq = loadTable("hdr2sdr_hdr10_lut_tex_512x512_32bit.png");
    std::shared_ptr<qel::video::ARGBFrame> sdr = loadTable("sdr2hdr_512x512_32bit.png");
};

const Tables& tables() {
    static const Tables t;
    return t;
}

TEST(HdrSdrTables, CommittedTablesDecodeAt512) {
    const Tables& t = tables();
    for (const auto& image : {t.yuvHlg, t.yuvPq, t.texHlg, t.texPq, t.sdr}) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, hdr_sdr::kTableSize);
        EXPECT_EQ(image->height, hdr_sdr::kTableSize);
    }
}

Rgb grey(double v) { return {v, v, v}; }

// HDR greys and where their SDR luma must land: reference white on SDR
// reference white (within 2 %), black on black.
TEST(HdrSdrTables, KnownPointsLandOnSdrReferenceWhiteAndBlack) {
    struct Case {
        const char* name;
        Rgb signal;
        Transfer transfer;
        double sdrLuma;
        double tolerance;
    };
    const Case cases[] = {
        {"HLG 75 % (reference white)", grey(0.75), Transfer::kHlg, 1.0, 0.02},
        {"PQ 203 cd/m2 (reference white)", grey(hdr_sdr::pqInverseEotf(hdr_sdr::kRefWhiteNits)), Transfer::kPq, 1.0,
         0.02},
        {"HLG black", grey(0.0), Transfer::kHlg, 0.0, 1e-9},
        {"PQ black", grey(0.0), Transfer::kPq, 0.0, 1e-9},
    };
    const Tables& t = tables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double formula = hdr_sdr::bt709Luminance(hdr_sdr::hdrToSdr(c.signal, c.transfer));
        EXPECT_NEAR(formula, c.sdrLuma, c.tolerance);

        // The tables add their 8-bit quantisation and the error of interpolating
        // across the tone curve's knee: around PQ reference white one grid step
        // spans 180 to 217 cd/m2.
        const Rgb yuv = hdr_sdr::rgbToYuv(c.signal, hdr_sdr::kBt2020);
        const bool hlg = c.transfer == Transfer::kHlg;
        const double tableTolerance = c.sdrLuma > 0 ? 0.03 : kCode8 / 2;
        const Rgb viaYuvTable = lookupHdrYuv(hlg ? *t.yuvHlg : *t.yuvPq, yuv);
        EXPECT_NEAR(viaYuvTable[0], c.sdrLuma, tableTolerance);
        EXPECT_NEAR(viaYuvTable[1], 0.5, 3 * kCode8);
        EXPECT_NEAR(viaYuvTable[2], 0.5, 3 * kCode8);
        const Rgb viaTexTable = lookupHdrTex(hlg ? *t.texHlg : *t.texPq, yuv);
        EXPECT_NEAR(hdr_sdr::bt709Luminance(viaTexTable), c.sdrLuma, tableTolerance);
    }
}

// 8-bit BT.709 full-range Y'CbCr samples of a grey ramp and 75 % colour bars.
std::vector<Rgb> sdrProbe() {
    std::vector<Rgb> probe;
    for (int v = 0; v <= 255; ++v) probe.push_back({v / 255.0, 0.5, 0.5});
    const double bars[][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (const auto& bar : bars) {
        const Rgb yuv = hdr_sdr::rgbToYuv({0.75 * bar[0], 0.75 * bar[1], 0.75 * bar[2]}, hdr_sdr::kBt709);
        probe.push_back(quantise(yuv, 255));
    }
    return probe;
}

double maxCodeDifference(const Rgb& a, const Rgb& b) {
    double d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(a[c] - b[c]) * 255.0);
    return d;
}

TEST(HdrSdrTables, SdrToHdrToSdrRoundTripsGreyRampAndColourBars) {
    for (const Rgb& sdrYuv : sdrProbe()) {
        const Rgb hlg = hdr_sdr::sdrYuvToHdrRgb(sdrYuv);
        const Rgb back = hdr_sdr::hdrYuvToSdrYuv(hdr_sdr::rgbToYuv(hlg, hdr_sdr::kBt2020), Transfer::kHlg);
        // The bars are 8-bit samples, so some lie a hair outside the R'G'B' cube.
        ASSERT_LT(maxCodeDifference(back, sdrYuv), 0.6)
            << "Y'CbCr " << sdrYuv[0] * 255 << " " << sdrYuv[1] * 255 << " " << sdrYuv[2] * 255;
    }
}

// As the GPU goes: the SDR table into a 10-bit target, BT.2020 Y'CbCr in 10
// bits, back through either HLG table. Greys stay within 3 codes even at the
// top, where SDR 250..255 spreads over the HDR highlights.
TEST(HdrSdrTables, GreyRampRoundTripsThroughTheTables) {
    const Tables& t = tables();
    for (int v = 0; v <= 255; ++v) {
        SCOPED_TRACE(v);
        const Rgb sdrYuv = {v / 255.0, 0.5, 0.5};
        const Rgb hdrRgb = quantise(lookupSdr(*t.sdr, sdrYuv), 1023);
        const Rgb hdrYuv = quantise(hdr_sdr::rgbToYuv(hdrRgb, hdr_sdr::kBt2020), 1023);
        EXPECT_LE(maxCodeDifference(lookupHdrYuv(*t.yuvHlg, hdrYuv), sdrYuv), 3.0);
        const Rgb sdrRgb = lookupHdrTex(*t.texHlg, hdr_sdr::rgbToYuv(hdrRgb, hdr_sdr::kBt2020));
        EXPECT_LE(maxCodeDifference(sdrRgb, {sdrYuv[0], sdrYuv[0], sdrYuv[0]}), 3.0);
    }
}

TEST(HdrSdrTables, ToneCurveIsMonotonicAndInvertedExactly) {
    double previous = -1;
    for (int i = 0; i <= 10000; ++i) {
        const double x = hdr_sdr::kTonePeak * i / 10000.0;
        const double y = hdr_sdr::toneMap(x);
        ASSERT_GE(y, previous) << "x " << x;
        previous = y;
        // SDR to HDR undoes it wherever SDR can tell values apart.
        const double sdr = i / 10000.0;
        ASSERT_NEAR(hdr_sdr::toneMap(hdr_sdr::inverseToneMap(sdr)), sdr, 1e-12) << "y " << sdr;
    }
    EXPECT_DOUBLE_EQ(hdr_sdr::toneMap(hdr_sdr::kTonePeak), 1.0);
    EXPECT_DOUBLE_EQ(hdr_sdr::toneMap(2 * hdr_sdr::kTonePeak), 1.0);
    // No kink at the knee: the slope just above it is still 1.
    const double k = hdr_sdr::kToneKnee;
    EXPECT_NEAR((hdr_sdr::toneMap(k + 1e-6) - hdr_sdr::toneMap(k)) / 1e-6, 1.0, 1e-3);
}

TEST(HdrSdrTables, PqRollOffKeepsReferenceWhiteAndEndsAtTheHlgPeak) {
    EXPECT_DOUBLE_EQ(hdr_sdr::pqRollOff(hdr_sdr::kRefWhiteNits), hdr_sdr::kRefWhiteNits);
    EXPECT_NEAR(hdr_sdr::pqRollOff(hdr_sdr::kPqPeakNits), hdr_sdr::kHlgPeakNits, 0.5);
    double previous = -1;
    for (int i = 0; i <= 1000; ++i) {
        const double nits = hdr_sdr::pqEotf(i / 1000.0);
        const double out = hdr_sdr::pqRollOff(nits);
        ASSERT_GE(out, previous) << "signal " << i / 1000.0;
        ASSERT_LE(out, nits + 1e-9);
        previous = out;
    }
}

TEST(HdrSdrTables, WideGamutColoursKeepLuminanceAndHueInsideBt709) {
    struct Case {
        const char* name;
        Rgb bt2020;
    };
    const Case cases[] = {
        {"BT.2020 green", {0, 1, 0}}, {"BT.2020 red", {1, 0, 0}},           {"BT.2020 blue", {0, 0, 1}},
        {"deep cyan", {0, 0.6, 0.8}}, {"saturated skin", {0.9, 0.35, 0.1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rgb raw = hdr_sdr::bt2020ToBt709(c.bt2020);
        const Rgb mapped = hdr_sdr::intoBt709Gamut(raw);
        for (double v : mapped) EXPECT_GE(v, 0.0);
        EXPECT_NEAR(hdr_sdr::bt709Luminance(mapped), hdr_sdr::bt2020Luminance(c.bt2020), 1e-4);
        // Hue kept: the mapped colour lies on the line from grey to the raw one.
        const double y = hdr_sdr::bt709Luminance(raw);
        const double keep = (mapped[0] - y) / (raw[0] - y);
        for (int i = 1; i < 3; ++i) EXPECT_NEAR(mapped[i] - y, keep * (raw[i] - y), 1e-6);
    }
    // A BT.709 colour survives the trip to BT.2020 and back untouched.
    const Rgb inside = {0.2, 0.7, 0.4};
    const Rgb back = hdr_sdr::intoBt709Gamut(hdr_sdr::bt2020ToBt709(hdr_sdr::bt709ToBt2020(inside)));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], inside[i], 1e-5);
}

}  // namespace
