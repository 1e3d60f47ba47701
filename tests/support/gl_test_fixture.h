#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl_connect.h"
#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/base/gpu_image_context.h"

// The shared kit of the GL tests: a context per test and per program, read-back
// and upload helpers, and small CPU-oracle helpers for RGBA images (4 bytes per
// pixel, rows packed, in GL's bottom-up order as read back).
namespace qel::video::test {

// Holds the process-wide context current for one test; a test that cannot get
// a context fails.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    bool acquired_ = false;
    bool attached_ = false;
};

// Keeps one context reference for the whole test program, so that the hidden
// window is not torn down and made again between tests. Registered by a test
// program that wants it:
//   const auto* const kContext = ::testing::AddGlobalTestEnvironment(new ProgramContext());
class ProgramContext : public ::testing::Environment {
public:
    void SetUp() override;
};

// An owned texture holding the given RGBA bytes.
std::shared_ptr<GLTexture> makeTexture(const std::vector<uint8_t>& rgba, int w, int h);

// A framebuffer's pixels; the read must succeed.
std::vector<uint8_t> readBack(FBOBase& fbo);

// A texture's pixels, read through a framebuffer made for the read.
std::vector<uint8_t> readTexture(GLuint texture, int w, int h);

// A smooth RGBA gradient that stays well inside every colour gamut.
std::vector<uint8_t> gradientRGBA(int w, int h);

// Packed I420 (planes back to back, luma stride = width) of the gradient.
std::vector<uint8_t> gradientI420(int w, int h, int range, int matrix);

// Largest difference a YUV -> RGBA -> YUV round trip may show, for every range
// and matrix.
inline constexpr int kRoundTripTolerance = 2;

using Pixel = std::array<uint8_t, 4>;
Pixel pixelAt(const std::vector<uint8_t>& rgba, int w, int x, int y);

// Largest per-byte difference; 256 when the sizes differ.
int maxAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Passes when every channel of `actual` is within `tolerance` of `expected`;
// otherwise names the worst pixel and saves both images as PNGs (see savePng).
::testing::AssertionResult imagesNear(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual, int w,
                                      int h, int tolerance);

// Writes an RGBA image as <test output folder>/<suite>.<test>.<label>.png
// (rows flipped to top-down) and returns the path, or "" when it cannot.
std::string savePng(const std::vector<uint8_t>& rgba, int w, int h, const std::string& label);

}  // namespace qel::video::test
