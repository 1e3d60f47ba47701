/*
 * Gives each GL test a current context and the means to make pictures, read them back and compare
 * them. GLTest takes a context reference, attaches, and undoes both after the test, while
 * ProgramContext keeps one more reference for the whole program. Gradients are computed on the CPU
 * and can be uploaded with makeTexture; readBack and readTexture return RGBA bytes that imagesNear
 * compares, saving both images through savePng on a mismatch. The texture and framebuffer helpers
 * need the context attached.
 */
#include "gl_test_fixture.h"

#include <cstdlib>
#include <filesystem>

#include <png.h>

#include "frame/i420_size.h"
#include "gpu_implement/gl/base/gpu_image_context.h"
#include "util/rgba_to_i420.h"

namespace qel::video::test {
void GLTest::SetUp() {
    ASSERT_EQ(acquireContext(), 0) << "no GL context (run under xvfb-run -a)";
    acquired_ = true;
    GPUImageContext* context = GPUImageContext::get();
    ASSERT_NE(context, nullptr);
    ASSERT_FALSE(context->isInitFailed()) << "no GL context (run under xvfb-run -a)";
    GPUImageContext::attach();
    attached_ = true;
}

void GLTest::TearDown() {
    // TearDown also runs after SetUp stopped at a failed assertion, so each flag undoes only a
    // step that succeeded; a failed acquireContext has already given its reference back. Detach
    // comes before release, the reverse of SetUp.
    if (attached_) GPUImageContext::detach();
    if (acquired_) GPUImageContext::release();
}

// The reference is kept until the process ends: tearing the window down
// unloads the GL driver, whose own small allocations then show up as leaks of
// an unknown module that no suppression can name. Tests still take their own
// references and fail without GL.
void ProgramContext::SetUp() {
    if (acquireContext() != 0) return;
    // Creation leaves the context current; tests attach it themselves.
    GPUImageContext::attach();
    GPUImageContext::detach();
}

std::shared_ptr<GLTexture> makeTexture(const std::vector<uint8_t>& rgba, int w, int h) {
    auto texture = std::make_shared<GLTexture>();
    texture->Load(rgba.data(), 0, w, h, 0);
    return texture;
}

std::vector<uint8_t> readBack(FBOBase& fbo) {
    std::vector<uint8_t> out(static_cast<size_t>(fbo.width) * fbo.height * 4);
    int w = 0, h = 0;
    // EXPECT lets the function still return its buffer after a failed read; ASSERT would need a
    // void function.
    EXPECT_EQ(fbo.ReadFrame(out.data(), out.size(), &w, &h, 0, 0), 0);
    return out;
}

std::vector<uint8_t> readTexture(GLuint texture, int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    // Restores the binding found on entry, so a read in mid-test does not redirect the caller's
    // later drawing; the pack alignment stays at 1.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fbo);
    return out;
}

std::vector<uint8_t> gradientRGBA(int w, int h) {
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
            // Multiplying before dividing keeps the integer ramp: for w = 4, red runs 40, 80, 120,
            // 160, where x / w alone would be 0 each time.
            p[0] = static_cast<uint8_t>(40 + 160 * x / w);
            p[1] = static_cast<uint8_t>(40 + 160 * y / h);
            p[2] = static_cast<uint8_t>(120 + 60 * (x + y) / (w + h));
            p[3] = 255;
        }
    }
    return rgba;
}

std::vector<uint8_t> gradientI420(int w, int h, int range, int matrix) {
    const int cw = i420ChromaExtent(w);
    const int ch = i420ChromaExtent(h);
    std::vector<uint8_t> yuv(static_cast<size_t>(i420FrameSize(w, h)));
    const std::vector<uint8_t> rgba = gradientRGBA(w, h);
    uint8_t* y = yuv.data();
    // For a 4 x 2 frame, luma fills bytes 0-7, U bytes 8-9 and V bytes 10-11.
    uint8_t* u = y + static_cast<size_t>(w) * h;
    uint8_t* v = u + static_cast<size_t>(cw) * ch;
    ConvertRGBAToI420(rgba.data(), w * 4, y, w, u, cw, v, cw, w, h, range, matrix);
    return yuv;
}

Pixel pixelAt(const std::vector<uint8_t>& rgba, int w, int x, int y) {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

int maxAbsDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Two bytes differ by at most 255, so 256 marks a size mismatch that the loop cannot lower.
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

::testing::AssertionResult imagesNear(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual, int w,
                                      int h, int tolerance) {
    const size_t size = static_cast<size_t>(w) * h * 4;
    if (expected.size() != size || actual.size() != size) {
        return ::testing::AssertionFailure() << "sizes differ: expected " << expected.size() << " bytes, actual "
                                             << actual.size() << ", a " << w << "x" << h << " image has " << size;
    }
    // An empty image keeps -1 and passes for a tolerance of 0 or more, before the division by w
    // below.
    int worst = -1;
    size_t worstAt = 0;
    for (size_t i = 0; i < size; ++i) {
        const int d = std::abs(expected[i] - actual[i]);
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    if (worst <= tolerance) return ::testing::AssertionSuccess();
    // With w = 4, worstAt 27 is pixel 6, so x = 2, y = 1 and channel 3.
    const int pixel = static_cast<int>(worstAt / 4);
    const int x = pixel % w;
    const int y = pixel / w;
    const Pixel e = pixelAt(expected, w, x, y);
    const Pixel a = pixelAt(actual, w, x, y);
    auto result = ::testing::AssertionFailure();
    // Unary plus turns each uint8_t into an int, which prints as a number and not as a character.
    result << "worst pixel (" << x << ", " << y << ") channel " << worstAt % 4 << " is off by " << worst
           << " (tolerance " << tolerance << "): expected " << +e[0] << "," << +e[1] << "," << +e[2] << "," << +e[3]
           << " actual " << +a[0] << "," << +a[1] << "," << +a[2] << "," << +a[3];
    const std::string saved = savePng(actual, w, h, "actual");
    if (!saved.empty()) result << "; saved " << saved << " and " << savePng(expected, w, h, "expected");
    return result;
}

std::string savePng(const std::vector<uint8_t>& rgba, int w, int h, const std::string& label) {
    if (w < 1 || h < 1 || rgba.size() != static_cast<size_t>(w) * h * 4) return {};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "frame";
    // Names of parameterised tests contain slashes, which would read as folders in the path:
    // Sizes/Blur.Runs/3 becomes Sizes_Blur.Runs_3.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path folder(ZELKA_TEST_OUTPUT_DIR);
    std::error_code error;
    // The error_code form does not throw; a folder that cannot be made shows up as a failed PNG
    // write and an empty path.
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / (name + "." + label + ".png")).string();

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGBA;
    // A negative stride tells libpng the buffer's rows run bottom-up, as GL reads them.
    if (png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), -w * 4, nullptr) == 0) return {};
    return path;
}

}  // namespace qel::video::test
