/*
 * Checks the images built into the engine by decoding them and testing what they contain. Ids 101
 * to 104 and 106 to 108 are colour tables laid out as tiles; lookup reads them with CubeLutUtil's
 * layout, and the samples pin what chosen colours map to. Id 109 is a face template, tested by the
 * boxes that its alpha, red and blue pixels fill. decodeResource leads from an id to pixels, while
 * the shape test also reads the stored colour type from the undecoded bytes.
 */
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include <png.h>
#include <gtest/gtest.h>

#include "gpu_implement/gl/resources/cube_lut_util.h"
#include "gpu_implement/gl/resources/image_util.h"
#include "gpu_implement/gl/resources/module_resources.h"

namespace {

using qel::video::ARGBFrame;
using qel::video::CubeLutUtil;
using qel::video::ImageUtil;
using qel::video::ModuleResources;

// Null means either that the id has no bytes or that they did not decode, so callers assert the
// result before using it.
std::shared_ptr<ARGBFrame> decodeResource(int id) {
    const auto bytes = ModuleResources::find(id);
    if (bytes.empty()) return nullptr;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    return ImageUtil::loadPngFromMemory(bytes.data(), size, true);
}

// The IHDR colour type of an embedded PNG.
int colourType(int id) {
    const auto bytes = ModuleResources::find(id);
    // Offset 25 follows the 8-byte signature, 8 bytes of chunk length and type, 4 each for width
    // and height, and 1 for the bit depth. The raw bytes are needed because the decoded image is
    // RGBA whatever the file held.
    return bytes.size() > 25 ? bytes[25] : -1;
}

// Looks a colour up in a tiled n-step table the way the filter shader does:
// trilinear over the grid.
std::array<double, 4> lookup(const ARGBFrame& image, int n, std::array<double, 3> rgb) {
    const auto layout = CubeLutUtil::layoutFor(n);
    auto texel = [&](int r, int g, int b, int c) {
        // Blue picks the tile, red the column and green the row inside it. With 64 steps and 8
        // tiles per row, blue 10 lies in tile column 2 of tile row 1, so x starts at 128 and y at
        // 64.
        const int x = (b % layout.tilesPerRow) * n + r;
        const int y = (b / layout.tilesPerRow) * n + g;
        return static_cast<double>(image.data[(static_cast<size_t>(y) * image.width + x) * 4 + c]);
    };
    int i0[3], i1[3];
    double w[3];
    for (int a = 0; a < 3; ++a) {
        // Maps 0..255 onto 0..n-1. With 17 steps, 128 gives about 8.03: neighbours 8 and 9, weight
        // 0.03 for the upper one.
        const double f = rgb[a] / 255.0 * (n - 1);
        i0[a] = std::min(static_cast<int>(f), n - 1);
        // At 255 the position is n - 1 exactly and the upper neighbour would lie outside the tile;
        // the clamp keeps both equal, and the weight is 0.
        i1[a] = std::min(i0[a] + 1, n - 1);
        w[a] = f - i0[a];
    }
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) {
        double v = 0;
        for (int corner = 0; corner < 8; ++corner) {
            // The bits of corner choose the upper neighbour: 1 for red, 2 for green, 4 for blue.
            // Corner 5 takes upper red, lower green and upper blue. The eight weights add up to 1.
            const int r = corner & 1 ? i1[0] : i0[0];
            const int g = corner & 2 ? i1[1] : i0[1];
            const int b = corner & 4 ? i1[2] : i0[2];
            const double weight =
                (corner & 1 ? w[0] : 1 - w[0]) * (corner & 2 ? w[1] : 1 - w[1]) * (corner & 4 ? w[2] : 1 - w[2]);
            v += weight * texel(r, g, b, c);
        }
        out[c] = v;
    }
    return out;
}

struct ResourceShape {
    int id;
    int width;
    int height;
    int pngColourType;
};

class ResourceShapeTest : public ::testing::TestWithParam<ResourceShape> {};

TEST_P(ResourceShapeTest, DecodesToItsSizeAndType) {
    const ResourceShape shape = GetParam();
    EXPECT_EQ(colourType(shape.id), shape.pngColourType);
    const auto image = decodeResource(shape.id);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, shape.width);
    EXPECT_EQ(image->height, shape.height);
    EXPECT_EQ(image->size, shape.width * shape.height * 4);
}

// The table sizes follow from their steps: 512 x 512 is 8 x 8 tiles of 64, 256 x 128 is 8 x 4
// tiles of 32, 289 x 17 is 17 tiles of 17, and 64 x 64 is 4 x 4 tiles of 16.
INSTANTIATE_TEST_SUITE_P(BuiltIn, ResourceShapeTest,
                         ::testing::Values(ResourceShape{101, 512, 512, PNG_COLOR_TYPE_RGBA},
                                           ResourceShape{102, 512, 512, PNG_COLOR_TYPE_RGBA},
                                           ResourceShape{103, 512, 512, PNG_COLOR_TYPE_RGBA},
                                           ResourceShape{104, 256, 128, PNG_COLOR_TYPE_RGBA},
                                           ResourceShape{106, 289, 17, PNG_COLOR_TYPE_RGBA},
                                           ResourceShape{107, 289, 17, PNG_COLOR_TYPE_RGBA},
                                           ResourceShape{108, 64, 64, PNG_COLOR_TYPE_RGBA},
                                           ResourceShape{109, 250, 460, PNG_COLOR_TYPE_PALETTE}),
                         [](const auto& row) { return "Id" + std::to_string(row.param.id); });

struct Sample {
    const char* name;
    int id;
    // Must be the step count of the table under id, since lookup derives tile positions from it.
    int steps;
    std::array<double, 3> in;
    std::array<double, 3> out;  // a negative value is not checked
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

class ResourceSampleTest : public ::testing::TestWithParam<Sample> {};

TEST_P(ResourceSampleTest, MapsAsStated) {
    const Sample s = GetParam();
    const auto image = decodeResource(s.id);
    ASSERT_TRUE(image);
    const auto v = lookup(*image, s.steps, s.in);
    for (int c = 0; c < 3; ++c) {
        if (s.out[c] < 0) continue;
        EXPECT_NEAR(v[c], s.out[c], 2.0) << s.name << " channel " << c;
    }
    // The table entries around a sample must be fully opaque; the small margin is for
    // floating-point rounding of the weights.
    EXPECT_NEAR(v[3], 255.0, 1e-6);
}

// For id 103 the samples give red alone, with -1 for the other two channels.
INSTANTIATE_TEST_SUITE_P(BuiltIn, ResourceSampleTest,
                         ::testing::Values(Sample{"WhitenBlack", 101, 64, {0, 0, 0}, {0, 0, 0}},
                                           Sample{"WhitenGrey65", 101, 64, {65, 65, 65}, {68, 73, 71}},
                                           Sample{"WhitenGrey130", 101, 64, {130, 130, 130}, {143, 146, 148}},
                                           Sample{"WhitenGrey194", 101, 64, {194, 194, 194}, {204, 205, 207}},
                                           Sample{"WhitenWhite", 101, 64, {255, 255, 255}, {255, 255, 255}},
                                           Sample{"RuddyGrey65", 102, 64, {65, 65, 65}, {82, 78, 77}},
                                           Sample{"RuddyGrey130", 102, 64, {130, 130, 130}, {170, 163, 165}},
                                           Sample{"RuddySkin", 102, 64, {162, 113, 89}, {221, 143, 125}},
                                           Sample{"SkinTone1", 103, 64, {202, 154, 121}, {255, -1, -1}},
                                           Sample{"SkinTone2", 103, 64, {162, 113, 89}, {255, -1, -1}},
                                           Sample{"SkinGrey", 103, 64, {128, 128, 128}, {66, -1, -1}},
                                           Sample{"SkinBlack", 103, 64, {0, 0, 0}, {66, -1, -1}},
                                           Sample{"SkinRed", 103, 64, {255, 0, 0}, {31, -1, -1}},
                                           Sample{"SkinGreen", 103, 64, {0, 255, 0}, {0, -1, -1}},
                                           Sample{"SkinBlue", 103, 64, {0, 0, 255}, {0, -1, -1}},
                                           Sample{"FilterBlack", 104, 32, {0, 0, 0}, {0, 0, 0}},
                                           Sample{"FilterWhite", 104, 32, {255, 255, 255}, {255, 255, 255}},
                                           Sample{"ContrastMax64", 106, 17, {64, 64, 64}, {30, 30, 30}},
                                           Sample{"ContrastMax128", 106, 17, {128, 128, 128}, {143, 143, 143}},
                                           Sample{"ContrastMax191", 106, 17, {191, 191, 191}, {228, 228, 228}},
                                           Sample{"ContrastMin0", 107, 17, {0, 0, 0}, {4, 4, 4}},
                                           Sample{"ContrastMin64", 107, 17, {64, 64, 64}, {90, 90, 90}},
                                           Sample{"ContrastMin128", 107, 17, {128, 128, 128}, {127, 127, 127}},
                                           Sample{"ContrastMin191", 107, 17, {191, 191, 191}, {163, 163, 163}},
                                           Sample{"ContrastMin255", 107, 17, {255, 255, 255}, {230, 230, 230}},
                                           Sample{"ToothYellow", 108, 16, {238, 238, 153}, {254, 254, 251}},
                                           Sample{"ToothGrey", 108, 16, {136, 136, 136}, {144, 144, 144}}),
                         [](const auto& row) { return std::string(row.param.name); });

// Brightening tables must keep the order of greys.
TEST(ResourceTest, GreyCurvesAreMonotonic) {
    for (const auto& [id, steps] :
         std::array<std::pair<int, int>, 6>{{{101, 64}, {102, 64}, {104, 32}, {106, 17}, {107, 17}, {108, 16}}}) {
        const auto image = decodeResource(id);
        ASSERT_TRUE(image);
        double previous = -1;
        for (int v = 0; v <= 255; ++v) {
            const auto out = lookup(*image, steps, {double(v), double(v), double(v)});
            // Red may fall up to 0.5 below that of the grey before it, which leaves room for 8-bit
            // rounding in the table.
            EXPECT_GE(out[0] + 0.5, previous) << "resource " << id << " at " << v;
            previous = out[0];
        }
    }
}

// Starts inside out, so the first point sets both corners. The corners are inclusive, and a box
// without points keeps x1 and y1 at -1.
struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

TEST(ResourceTest, FaceTemplateHoldsTheSkinRegion) {
    const auto image = decodeResource(109);
    ASSERT_TRUE(image);
    // 250 is the template's width, the same as in the shape table; a template of another width
    // would be read at wrong positions.
    auto px = [&](int x, int y, int c) { return image->data[(static_cast<size_t>(y) * 250 + x) * 4 + c]; };
    Box nonZero, aboveHalf, red, blue;
    int maxAlpha = 0;
    int maxRed = 0;
    for (int y = 0; y < 460; ++y) {
        for (int x = 0; x < 250; ++x) {
            const int a = px(x, y, 3);
            maxAlpha = std::max(maxAlpha, a);
            if (a > 0) nonZero.add(x, y);
            if (a > 127) aboveHalf.add(x, y);
            if (px(x, y, 0) > 0) {
                red.add(x, y);
                maxRed = std::max(maxRed, int(px(x, y, 0)));
                // Red may appear only where alpha has its peak of 254.
                EXPECT_EQ(a, 254) << "red outside the opaque skin at " << x << "," << y;
            }
            if (px(x, y, 2) > 0) blue.add(x, y);
            EXPECT_EQ(px(x, y, 1), 0);
        }
    }
    EXPECT_EQ(maxAlpha, 254);
    EXPECT_LE(maxRed, 251);
    EXPECT_GE(maxRed, 240);
    // Fades are soft: one or two pixels of slack on each edge.
    EXPECT_NEAR(nonZero.x0, 1, 1);
    EXPECT_EQ(nonZero.x1, 249);
    EXPECT_NEAR(nonZero.y0, 50, 2);
    EXPECT_EQ(nonZero.y1, 459);
    EXPECT_NEAR(aboveHalf.x0, 16, 2);
    EXPECT_NEAR(aboveHalf.x1, 236, 2);
    EXPECT_NEAR(aboveHalf.y0, 76, 2);
    EXPECT_NEAR(aboveHalf.y1, 425, 2);
    EXPECT_NEAR(red.x0, 46, 2);
    EXPECT_NEAR(red.x1, 201, 2);
    EXPECT_NEAR(red.y0, 244, 2);
    EXPECT_NEAR(red.y1, 308, 2);
    EXPECT_EQ(blue.x0, 65);
    EXPECT_EQ(blue.x1, 183);
    EXPECT_EQ(blue.y0, 284);
    EXPECT_EQ(blue.y1, 303);
    // About one half where the landmark anchors fall.
    for (const auto& [x, y] : std::array<std::pair<int, int>, 3>{{{18, 202}, {126, 364}, {228, 208}}}) {
        // Half of the peak alpha 254 is 127; values from 107 to 147 pass.
        EXPECT_NEAR(px(x, y, 3), 127, 20) << x << "," << y;
    }
}

TEST(ResourceTest, HiddenIdIsMissingUntilShown) {
    ASSERT_FALSE(ModuleResources::find(104).empty());
    ModuleResources::setHidden(104, true);
    EXPECT_TRUE(ModuleResources::find(104).empty());
    EXPECT_FALSE(ModuleResources::find(101).empty());
    // The hidden mark outlasts the call and other tests decode 104, so the id is shown again
    // before this test ends.
    ModuleResources::setHidden(104, false);
    EXPECT_FALSE(ModuleResources::find(104).empty());
    // 105 is not hidden here: it has no resource, and find answers the same way as for a hidden
    // id.
    EXPECT_TRUE(ModuleResources::find(105).empty());
}

}  // namespace
