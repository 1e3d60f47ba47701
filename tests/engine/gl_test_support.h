#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/base/gpu_image_context.h"
#include "util/rgba_to_i420.h"
#include "vistrel/i420_video_frame.h"

namespace qel::video::test {

// Holds the process-wide GL context current for one test; fails the test when
// there is no context.
class GLContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        const int r = GPUImageContext::acquire();
        GPUImageContext* context = GPUImageContext::get();
        ASSERT_EQ(r, 0);
        ASSERT_NE(context, nullptr);
        ASSERT_FALSE(context->isInitFailed()) << "no GL context (run under xvfb-run -a)";
        GPUImageContext::attach();
        attached_ = true;
    }
    void TearDown() override {
        if (attached_) GPUImageContext::detach();
        GPUImageContext::release();
    }

private:
    bool attached_ = false;
};

// A smooth RGBA gradient that stays well inside every colour gamut.
inline std::vector<uint8_t> gradientRGBA(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(40 + 160 * x / w);
            p[1] = static_cast<uint8_t>(40 + 160 * y / h);
            p[2] = static_cast<uint8_t>(120 + 60 * (x + y) / (w + h));
            p[3] = 255;
        }
    }
    return rgba;
}

// Packed I420 (planes back to back, luma stride = width) of the gradient.
inline std::vector<uint8_t> gradientI420(int w, int h, int range, int matrix) {
    const int cw = (w + 1) / 2;
    const int ch = (h + 1) / 2;
    std::vector<uint8_t> yuv(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
    const std::vector<uint8_t> rgba = gradientRGBA(w, h);
    uint8_t* y = yuv.data();
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(cw) * ch;
    ConvertRGBAToI420(rgba.data(), w * 4, y, w, u, cw, v, cw, w, h, range, matrix);
    return yuv;
}

// Largest difference a YUV -> RGBA -> YUV round trip may show, for every range
// and matrix.
inline constexpr int kRoundTripTolerance = 2;

inline int maxAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// An owned texture holding the given RGBA bytes.
inline std::shared_ptr<GLTexture> makeTexture(const std::vector<uint8_t>& rgba, int w, int h) {
    auto texture = std::make_shared<GLTexture>();
    texture->Load(rgba.data(), 0, w, h, 0);
    return texture;
}

inline std::vector<uint8_t> readBack(FBOBase& fbo) {
    std::vector<uint8_t> out(static_cast<size_t>(fbo.width) * fbo.height * 4);
    int w = 0, h = 0;
    fbo.ReadFrame(out.data(), out.size(), &w, &h, 0, 0);
    return out;
}

}  // namespace qel::video::test
