// Which frames the detectors accept, and the crop routine's window.

#include <gtest/gtest.h>

#include <vector>

#include "detector_image.h"
#include "frame/i420_size.h"

namespace {

using namespace qel::face;
using qel::video::i420ChromaExtent;
using qel::video::i420ChromaPlaneSize;

// An I420 frame of w x h with exactly sized planes (so ASan sees overreads).
struct Planar {
    // Members are initialised in the order they are declared, y, u, v and then image, so u already
    // has its size when v copies it. Moving v ahead of u below would make this read an unbuilt
    // vector. The image holds raw pointers into the three vectors, so it is usable only while this
    // object lives, and a copied Planar would still point at the planes of the original.
    Planar(int w, int h) : y(size_t(w) * h), u(size_t(i420ChromaPlaneSize(w, h))), v(u.size()) {
        image.format = kImageFormatI420;
        image.data[0] = y.data();
        image.data[1] = u.data();
        image.data[2] = v.data();
        image.width[0] = image.stride[0] = w;
        image.height[0] = h;
        for (int i = 1; i < 3; ++i) {
            image.width[i] = image.stride[i] = i420ChromaExtent(w);
            image.height[i] = i420ChromaExtent(h);
        }
    }
    // The same planes as a working image of the routines.
    DetectorImage working() const {
        // This is a shallow copy: only the format value changes, and the result shares the plane
        // pointers, so it must not outlive the Planar.
        DetectorImage w = image;
        w.format = kLayoutI420;
        return w;
    }
    std::vector<uint8_t> y, u, v;
    DetectorImage image;
};

// Each case copies a good image and makes one kind of edit, so a refusal can be put down to that
// edit alone.
TEST(DetectorImage, AcceptanceRule) {
    std::vector<uint8_t> bgr(16 * 8 * 3);
    Planar planar(16, 8);
    DetectorImage packed;
    packed.format = kImageFormatBgr24;
    packed.data[0] = bgr.data();
    packed.width[0] = 16;
    packed.height[0] = 8;
    packed.stride[0] = 48;

    struct Case {
        const char* name;
        bool planarBase;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(DetectorImage&);
        bool accepted;
    };
    // The chroma planes of a 16 x 8 frame are 8 x 4, so a width of 7 or a height of 3 is one
    // short. The narrow case lowers the stride along with the width, which leaves the stride rule
    // satisfied. With width -16 and stride -48 the stride still equals 3 x width, so only a check
    // of the sign can refuse it.
    const Case cases[] = {
        {"planar as made", true, [](DetectorImage&) {}, true},
        {"packed stride 3 x width", false, [](DetectorImage&) {}, true},
        {"packed stride one byte short", false, [](DetectorImage& i) { i.stride[0] = 47; }, false},
        {"format 2", true, [](DetectorImage& i) { i.format = 2; }, false},
        {"format 3", true, [](DetectorImage& i) { i.format = 3; }, false},
        {"format -1", true, [](DetectorImage& i) { i.format = -1; }, false},
        {"U stride below U width", true, [](DetectorImage& i) { i.stride[1] = i.width[1] - 1; }, false},
        {"V plane missing", true, [](DetectorImage& i) { i.data[2] = nullptr; }, false},
        {"U width zero", true, [](DetectorImage& i) { i.width[1] = 0; }, false},
        {"chroma narrower than the luma needs", true, [](DetectorImage& i) { i.width[2] = i.stride[2] = 7; }, false},
        {"chroma shorter than the luma needs", true, [](DetectorImage& i) { i.height[1] = 3; }, false},
        {"Y data null", true, [](DetectorImage& i) { i.data[0] = nullptr; }, false},
        {"width zero", true, [](DetectorImage& i) { i.width[0] = 0; }, false},
        {"height negative", true, [](DetectorImage& i) { i.height[0] = -8; }, false},
        {"stride zero", true, [](DetectorImage& i) { i.stride[0] = 0; }, false},
        {"negative width and stride", false, [](DetectorImage& i) { i.width[0] = -16, i.stride[0] = -48; }, false},
        {"packed needs no chroma", false, [](DetectorImage& i) { i.data[1] = i.data[2] = nullptr; }, true},
    };
    for (const Case& c : cases) {
        DetectorImage image = c.planarBase ? planar.image : packed;
        c.edit(image);
        EXPECT_EQ(isAcceptedImage(image), c.accepted) << c.name;
    }
}

TEST(CropResizeImage, RefusesRectanglesOutsideTheSourceAndWritesNothing) {
    Planar src(16, 8);
    // An 8 x 8 I420 picture takes 64 + 16 + 16 = 96 bytes. The 0xAB fill differs from the zeros of
    // the source, so a stray write shows.
    std::vector<uint8_t> out(8 * 8 * 3 / 2, 0xAB);
    const DetectorImage dst = planarImage(out.data(), 8, 8);
    struct Case {
        const char* name;
        int32_t rect[4];
    };
    // Rectangles are x, y, width, height. The first reaches 9 + 8 = 17 in a frame 16 wide. In the
    // last, 2147483600 + 100 is 53 above the largest int32_t, and a wrapped sum would be negative
    // and look as if it lay inside the right edge.
    const Case cases[] = {{"one past the right edge", {9, 0, 8, 8}},
                          {"one past the bottom", {0, 1, 8, 8}},
                          {"negative x", {-1, 0, 8, 8}},
                          {"negative y", {0, -1, 8, 8}},
                          {"zero width", {0, 0, 0, 8}},
                          {"negative height", {0, 0, 8, -2}},
                          {"x + w overflowing", {2147483600, 0, 100, 8}}};
    for (const Case& c : cases) {
        EXPECT_EQ(cropResizeImage(src.working(), dst, c.rect, nullptr), kCropRefused) << c.name;
        // Counting over the whole buffer covers all three planes, so the refusal has to come
        // before the first write to any of them.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), ptrdiff_t(out.size())) << c.name;
    }
    // 8 + 8 = 16 ends exactly on the right edge, which is still inside.
    const int32_t inside[4] = {8, 0, 8, 8};
    EXPECT_EQ(cropResizeImage(src.working(), dst, inside, nullptr), 0);
    EXPECT_NE(out[0], 0xAB);
}

// Column values in the chroma planes show which columns a 1:1 crop read.
TEST(CropResizeImage, ChromaOriginRoundsUpAndTheWindowStaysInsideItsPlane) {
    struct Case {
        const char* name;
        int frameW, frameH;
        int32_t rect[4];
        int firstChromaColumn, firstChromaRow;
    };
    // For x = 3 the chroma origin is (3 + 1) / 2 = 2. In the 6 x 4 frame the chroma plane has
    // columns 0 to 2; a crop 5 wide needs 3 chroma columns, and from origin 1 those would run to
    // column 3, one past the plane. The last case is the same situation for rows.
    const Case cases[] = {
        {"x = 3 reads chroma from column 2", 16, 8, {3, 0, 4, 4}, 2, 0},
        {"odd y rounds the chroma row up", 16, 8, {0, 1, 4, 4}, 0, 1},
        {"odd crop at the right edge", 6, 4, {1, 0, 5, 4}, 1, 0},
        {"odd crop at the bottom edge", 6, 6, {0, 1, 6, 5}, 0, 1},
    };
    for (const Case& c : cases) {
        Planar src(c.frameW, c.frameH);
        const int cw = i420ChromaExtent(c.frameW);
        for (size_t i = 0; i < src.u.size(); ++i) {
            src.u[i] = uint8_t(10 * (i % cw));  // column
            src.v[i] = uint8_t(10 * (i / cw));  // row
        }
        // Odd crop sizes are rounded up to even ones, 5 becoming 6, so that the destination's
        // chroma planes are exactly half its size.
        const int dw = c.rect[2] + c.rect[2] % 2, dh = c.rect[3] + c.rect[3] % 2;
        std::vector<uint8_t> out(size_t(dw) * dh * 3 / 2);
        const DetectorImage dst = planarImage(out.data(), dw, dh);
        ASSERT_EQ(cropResizeImage(src.working(), dst, c.rect, nullptr), 0) << c.name;
        EXPECT_EQ(dst.data[1][0], 10 * c.firstChromaColumn) << c.name;
        EXPECT_EQ(dst.data[2][0], 10 * c.firstChromaRow) << c.name;
    }
}

// The packed path scales each channel alone: a colour stays that colour.
TEST(ResizeImage, PackedPixelsKeepTheirChannels) {
    // Neither 40 / 13 nor 30 / 11 is a whole number, so the scaler cannot get by with picking
    // every n-th pixel. Blending equal values gives the same value back, while blending across
    // channels would mix 20, 140 and 250.
    const int w = 40, h = 30, dw = 13, dh = 11;
    std::vector<uint8_t> src(size_t(w) * h * 3);
    for (size_t i = 0; i < src.size(); i += 3) {
        src[i] = 20;
        src[i + 1] = 140;
        src[i + 2] = 250;
    }
    DetectorImage in = packedImage(src.data(), w, h);
    std::vector<uint8_t> out(size_t(dw) * dh * 3);
    ScaleScratch scratch;
    ASSERT_EQ(resizeImage(in, packedImage(out.data(), dw, dh), &scratch), 0);
    for (size_t i = 0; i < out.size(); i += 3) {
        ASSERT_EQ(out[i], 20) << i;
        ASSERT_EQ(out[i + 1], 140) << i;
        ASSERT_EQ(out[i + 2], 250) << i;
    }
}

}  // namespace
