/*
 * Writes small ".cube" and PNG tables into a temporary folder, loads them through CubeLutUtil and
 * checks the result code, the image size and single texels. The three-dimensional table is stored
 * as a flat picture of tiles, one tile per blue step, and the helpers below build table texts and
 * find an entry's texel in that picture. Cube files of even size must keep their values, while odd
 * sizes are resampled to one step fewer. Other tests hold the refusals, the logging, and
 * independence from locale and line ending.
 */
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comma_locale.h"
#include "fifo_call.h"
#include "gl_test_fixture.h"
#include "log_capture.h"
#include "png_fixture.h"
#include "gpu_implement/gl/resources/cube_lut_util.h"
#include "gpu_implement/gl/resources/image_util.h"

namespace {

using gltest::encodePng;
using qel::video::test::LogCapture;
using gltest::makeSpec;
using gltest::TempDir;
using qel::video::CubeLutUtil;
using qel::video::LutImage;

// The table of an N-point cube whose entry (r, g, b) is fn(r, g, b) in 0..1,
// blue slowest, red fastest.
template <typename Fn>
std::string cubeText(int N, Fn fn, const std::string& header = "", const char* eol = "\n") {
    // The stream prints six significant digits, so 1/63 is written as 0.015873; that is precise
    // enough for the byte values compared later.
    std::ostringstream out;
    out << header << "LUT_3D_SIZE " << N << eol;
    // The loop order is the file format's row order: the loader gets no coordinates, only the
    // position of each row.
    for (int b = 0; b < N; ++b)
        for (int g = 0; g < N; ++g)
            for (int r = 0; r < N; ++r) {
                const auto v = fn(r, g, b);
                out << v[0] << ' ' << v[1] << ' ' << v[2] << eol;
            }
    return out.str();
}

auto identity(int N) {
    // N must be at least 2, since a single point would divide zero by zero. The double divisor
    // keeps r / d from being an integer division.
    return [N](int r, int g, int b) {
        const double d = N - 1;
        return std::array<double, 3>{r / d, g / d, b / d};
    };
}

// Red, green, blue of the texel of entry (r, g, b) in an n-step layout.
std::array<int, 3> entry(const LutImage& lut, int r, int g, int b, int channels) {
    // Blue selects the tile, red and green the position inside it. With 6 steps there are 3 tiles
    // per row and a width of 18, so entry (1, 2, 4) lies at x = 1 * 6 + 1 = 7, y = 1 * 6 + 2 = 8,
    // which with 3 channels is byte (8 * 18 + 7) * 3 = 453.
    const auto layout = CubeLutUtil::layoutFor(lut.lutSize);
    const int x = (b % layout.tilesPerRow) * lut.lutSize + r;
    const int y = (b / layout.tilesPerRow) * lut.lutSize + g;
    const size_t at = (static_cast<size_t>(y) * lut.width + x) * channels;
    return {lut.pixels[at], lut.pixels[at + 1], lut.pixels[at + 2]};
}

TEST(CubeLutLayoutTest, TileLayouts) {
    struct Case {
        int n, k, width, height;
    };
    // Here k is the number of tile rows, in each case the largest divisor of n not above its
    // square root: 32 steps give 4 rows of 8 tiles, 256 x 128. The prime 17 leaves only a single
    // strip, 289 x 17.
    for (const Case c : {Case{64, 8, 512, 512}, Case{32, 4, 256, 128}, Case{16, 4, 64, 64}, Case{2, 1, 4, 2},
                         Case{6, 2, 18, 12}, Case{17, 1, 289, 17}}) {
        const auto layout = CubeLutUtil::layoutFor(c.n);
        EXPECT_EQ(c.n / layout.tilesPerRow, c.k) << c.n;
        EXPECT_EQ(layout.width, c.width) << c.n;
        EXPECT_EQ(layout.height, c.height) << c.n;
    }
}

struct CodeCase {
    const char* name;
    std::string text;
    int result;
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the whole
// struct with its file text.
void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

std::string twoPoint(const std::string& header = "") { return cubeText(2, identity(2), header); }

std::vector<CodeCase> codeCases() {
    // The eight rows of a two-point identity table, red fastest. The last row is six bytes long
    // with its line end, so cutting six bytes leaves seven whole rows.
    const std::string body = "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    // Codes group the causes: 12 is an incomplete table, 13 a first line that is too long or never
    // ends, 20 an unknown or repeated keyword, 23 a missing, unreadable or refused size, 24 a
    // value that is no number and 25 one outside 0..1. A title with a lone quote gives 10, the
    // code a missing file also gets.
    return {
        {"Good", twoPoint("# comment\n\nTITLE \"two\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n"), 0},
        {"TitleWithoutClosingText", "TITLE \"\nLUT_3D_SIZE 2\n" + body, 10},
        {"TableOneLineShort", "LUT_3D_SIZE 2\n" + body.substr(0, body.size() - 6), 12},
        {"NoTable", "TITLE \"x\"\nLUT_3D_SIZE 2\n", 12},
        {"FirstLine300", std::string(300, 'x') + "\n" + twoPoint(), 13},
        {"NoLineEnd", std::string(40, 'a'), 13},
        {"OneDimensionalSize", "LUT_1D_SIZE 2\n" + twoPoint(), 20},
        {"SecondTitle", "TITLE \"a\"\nTITLE \"b\"\n" + twoPoint(), 20},
        {"SecondSize", "LUT_3D_SIZE 2\n" + twoPoint(), 20},
        {"UnknownKeyword", "GAMMA 2\n" + twoPoint(), 20},
        {"TitleWithoutQuote", "TITLE two\n" + twoPoint(), 21},
        {"Size257", "LUT_3D_SIZE 257\n" + body, 23},
        {"Size1", "LUT_3D_SIZE 1\n" + body, 23},
        {"SizeUnreadable", "LUT_3D_SIZE abc\n" + body, 23},
        {"NoSize", body, 23},
        {"NotANumber", "LUT_3D_SIZE 2\n0 0 0\nabc 0 0\n" + body, 24},
        {"AboveOne", "LUT_3D_SIZE 2\n0 0 0\n1.0001 0 0\n" + body, 25},
        {"BelowZero", "LUT_3D_SIZE 2\n0 -0.1 0\n" + body, 25},
    };
}

class CubeLutCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CubeLutCodeTest, ResultCode) {
    TempDir dir;
    LutImage lut;
    EXPECT_EQ(CubeLutUtil::loadCubeLut(dir.write("table.cube", GetParam().text).c_str(), lut), GetParam().result);
}

// The case name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, CubeLutCodeTest, ::testing::ValuesIn(codeCases()),
                         [](const auto& row) { return std::string(row.param.name); });

// A host may write its own output to standard output: the loader only logs.
TEST(CubeLutTest, MissingFileIsLoggedNotPrinted) {
    TempDir dir;
    LutImage lut;
    LogCapture log(true);
    // Capture has to start before the loader runs and lasts until GetCapturedStdout, so both calls
    // are covered.
    testing::internal::CaptureStdout();
    const std::string missing = dir.file("none.cube");
    EXPECT_EQ(CubeLutUtil::loadCubeLut(missing.c_str(), lut), 10);
    EXPECT_EQ(CubeLutUtil::loadCubeLut(nullptr, lut), 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(log.contains("could not open input cube file: " + missing));
}

// A FIFO named as a table or picture would block its first read for ever.
TEST(CubeLutTest, FifosAreRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("table.cube");
    // A missing file also gives 10, so without a real FIFO the checks below would prove nothing.
    ASSERT_TRUE(qel::video::test::makeFifo(fifo));
    LutImage lut;
    EXPECT_EQ(qel::video::test::callOnFifo(fifo, [&] { return CubeLutUtil::loadCubeLut(fifo.c_str(), lut); }), 10);
    EXPECT_EQ(qel::video::test::callOnFifo(fifo, [&] { return CubeLutUtil::loadPngLut(fifo, lut); }), 10);
    EXPECT_FALSE(
        qel::video::test::callOnFifo(fifo, [&] { return qel::video::ImageUtil::loadPngFromFile(fifo.c_str()); }));
}

// A host's German locale, C or C++, must not change how table numbers read.
class CubeLutLocaleTest : public qel::video::test::CommaLocaleTest {};

TEST_F(CubeLutLocaleTest, NumbersStayPointDecimal) {
    TempDir dir;
    LutImage lut;
    // The text is spelled out because cubeText writes through a stream, which under a comma locale
    // could itself produce decimal commas.
    std::string table = "LUT_3D_SIZE 2\n0.5 0.25 1.0\n";
    for (int i = 1; i < 8; ++i) table += "0 0 0\n";
    ASSERT_EQ(CubeLutUtil::loadCubeLut(dir.write("table.cube", table).c_str(), lut), 0);
    // Values are scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and so
    // 64.
    EXPECT_EQ(entry(lut, 0, 0, 0, 3), (std::array<int, 3>{128, 64, 255}));
    // A comma is no decimal point here either.
    EXPECT_EQ(CubeLutUtil::loadCubeLut(dir.write("comma.cube", "LUT_3D_SIZE 2\n0,5 0 0\n").c_str(), lut), 24);
}

// LF, CRLF and CR files give the same table.
TEST(CubeLutTest, LineSeparators) {
    TempDir dir;
    // The three channels have different ranges, so rows or columns that slip with a line ending
    // change the pixels.
    auto warm = [](int r, int g, int b) { return std::array<double, 3>{0.2 + 0.8 * r / 5.0, g / 5.0, b / 10.0}; };
    std::vector<std::vector<uint8_t>> results;
    for (const char* eol : {"\n", "\r\n", "\r"}) {
        const std::string header = std::string("# made by the test") + eol + eol + "TITLE \"warm\"" + eol;
        LutImage lut;
        ASSERT_EQ(CubeLutUtil::loadCubeLut(dir.write("t.cube", cubeText(6, warm, header, eol)).c_str(), lut), 0)
            << static_cast<int>(eol[0]) << eol[1];
        EXPECT_EQ(lut.lutSize, 6);
        EXPECT_EQ(lut.width, 18);
        EXPECT_EQ(lut.height, 12);
        results.push_back(lut.pixels);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

// Even sizes are copied into their texels as they are.
TEST(CubeLutTest, EvenSizesCopyEveryValue) {
    TempDir dir;
    for (const int N : {2, 6, 64}) {
        // Green runs backwards and blue mixes r with b, so exchanged axes or channels do not go
        // unnoticed.
        auto fn = [N](int r, int g, int b) {
            return std::array<double, 3>{r / double(N - 1), (N - 1 - g) / double(N - 1), ((r + b) % N) / double(N - 1)};
        };
        LutImage lut;
        ASSERT_EQ(CubeLutUtil::loadCubeLut(dir.write("even.cube", cubeText(N, fn)).c_str(), lut), 0);
        ASSERT_EQ(lut.lutSize, N);
        const auto layout = CubeLutUtil::layoutFor(N);
        EXPECT_EQ(lut.width, layout.width);
        EXPECT_EQ(lut.height, layout.height);
        ASSERT_EQ(lut.pixels.size(), static_cast<size_t>(N) * N * N * 3);
        // Large cubes are sampled to save time. Steps of 7 still reach the last blue tile of 64,
        // as 63 = 9 * 7.
        for (int b = 0; b < N; b += (N > 8 ? 7 : 1))
            for (int g = 0; g < N; g += (N > 8 ? 5 : 1))
                for (int r = 0; r < N; ++r) {
                    const auto v = fn(r, g, b);
                    std::array<int, 3> expected;
                    // The same float arithmetic as a rounding conversion to bytes: for N = 64 and
                    // r = 1, 0.015873 * 255 + 0.5 = 4.55 is cut to 4.
                    for (int c = 0; c < 3; ++c) expected[c] = static_cast<int>(static_cast<float>(v[c]) * 255.f + 0.5f);
                    ASSERT_EQ(entry(lut, r, g, b, 3), expected) << N << ": " << r << "," << g << "," << b;
                }
    }
}

// Odd sizes are resampled to one step fewer with trilinear interpolation.
TEST(CubeLutTest, OddSizesAreResampled) {
    TempDir dir;
    struct Case {
        int N, n, width, height;
    };
    for (const Case c : {Case{33, 32, 256, 128}, Case{17, 16, 64, 64}, Case{3, 2, 4, 2}}) {
        // A curved table, so interpolation shows: v = x^2 per channel.
        auto fn = [N = c.N](int r, int g, int b) {
            const double d = N - 1;
            return std::array<double, 3>{(r / d) * (r / d), (g / d) * (g / d), (b / d) * (b / d)};
        };
        LutImage lut;
        ASSERT_EQ(CubeLutUtil::loadCubeLut(dir.write("odd.cube", cubeText(c.N, fn)).c_str(), lut), 0);
        EXPECT_EQ(lut.lutSize, c.n);
        EXPECT_EQ(lut.width, c.width);
        EXPECT_EQ(lut.height, c.height);
        // Corners stay exact.
        EXPECT_EQ(entry(lut, 0, 0, 0, 3), (std::array<int, 3>{0, 0, 0}));
        EXPECT_EQ(entry(lut, c.n - 1, c.n - 1, c.n - 1, 3), (std::array<int, 3>{255, 255, 255}));
        // Inside: the file's grid interpolated at i x (N - 1) / (n - 1).
        for (int i = 0; i < c.n; ++i) {
            // For 17 points resampled to 16, i = 5 gives f = 5.33: a third of the way from point 5
            // (byte 25) to point 6 (byte 36), so about 28.7 is expected.
            const double f = i * double(c.N - 1) / (c.n - 1);
            const int i0 = static_cast<int>(f);
            // At the last step f is exactly N - 1, and the clamp keeps i1 on the grid.
            const int i1 = std::min(i0 + 1, c.N - 1);
            const double w = f - i0;
            auto byteAt = [&](int k) { return std::floor(std::pow(k / double(c.N - 1), 2) * 255 + 0.5); };
            const double expected = byteAt(i0) * (1 - w) + byteAt(i1) * w;
            // The other two coordinates stay at 0, where trilinear interpolation reduces to linear
            // along one axis. The tolerance of 1 leaves room for rounding to a byte.
            EXPECT_NEAR(entry(lut, i, 0, 0, 3)[0], expected, 1.0) << c.N << " at " << i;
            EXPECT_NEAR(entry(lut, 0, 0, i, 3)[2], expected, 1.0) << c.N << " at " << i;
        }
    }
}

std::vector<uint8_t> rgbaImage(int width, int height) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 4);
    // 251 is prime and shares no factor with the row lengths used, so neighbouring rows start with
    // different values.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i % 251);
    return encodePng(makeSpec(width, height, PNG_COLOR_TYPE_RGBA, 8, rows));
}

TEST(PngLutTest, TiledImagesLoad) {
    TempDir dir;
    struct Case {
        int width, height, n;
    };
    for (const Case c : {Case{512, 512, 64}, Case{289, 17, 17}, Case{256, 128, 32}, Case{64, 64, 16}}) {
        LutImage lut;
        ASSERT_EQ(CubeLutUtil::loadPngLut(dir.write("lut.png", rgbaImage(c.width, c.height)), lut), 0);
        EXPECT_EQ(lut.lutSize, c.n);
        EXPECT_EQ(lut.width, c.width);
        EXPECT_EQ(lut.height, c.height);
        EXPECT_EQ(lut.pixels.size(), static_cast<size_t>(c.width) * c.height * 4);
        // Byte 5 keeps its value only if alpha stays and the first row remains first: without
        // alpha it would be 6, and with the rows of the 512 x 512 image reversed 114.
        EXPECT_EQ(lut.pixels[5], 5);
    }
}

TEST(PngLutTest, RefusedWithTen) {
    LogCapture log(true);
    TempDir dir;
    LutImage lut;
    EXPECT_EQ(CubeLutUtil::loadPngLut("", lut), 10);
    const std::string missing = dir.file("missing.png");
    EXPECT_EQ(CubeLutUtil::loadPngLut(missing, lut), 10);
    EXPECT_TRUE(log.contains("path = " + missing + ", file not good"));
    // This file opens but does not decode, so the code is again 10 and only the log message tells
    // the two causes apart.
    const std::string text = dir.write("text.png", std::string("no image in here at all"));
    EXPECT_EQ(CubeLutUtil::loadPngLut(text, lut), 10);
    EXPECT_TRUE(log.contains("path = " + text + ", tmpRgb = nullptr"));
    // Not a whole cube, or a cube in another arrangement.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{100, 100}, {512, 256}, {64, 4096}, {4096, 64}}) {
        // 100 x 100 and 512 x 256 texels are no cube number. 64 x 4096 and 4096 x 64 both hold 64
        // cubed, but 64 steps are laid out as 512 x 512, so a single column or strip is refused.
        EXPECT_EQ(CubeLutUtil::loadPngLut(dir.write("odd.png", rgbaImage(w, h)), lut), 10) << w << "x" << h;
    }
}

}  // namespace
