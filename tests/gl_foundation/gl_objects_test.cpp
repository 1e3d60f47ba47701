/*
 * Checks the OpenGL base layer by driving it and comparing bytes, object names and GL state with
 * known values. Most tests follow one path: pixels go into a GLTexture, a GLProgram or blitTexture
 * draws them into a framebuffer taken from FBOCache, and the result is read back through
 * readTexture, readBack or ReadFrame. Most tests use the GLTest fixture and share GL binding
 * state, so bindings and pack settings changed along the way are put back. Framebuffers from the
 * cache are held until unlock(), after which their GL names are gone. The last tests cover the
 * GLInfo capability line and its text parsing, which needs no fixture.
 */
#include <array>
#include <cstring>
#include <cctype>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "vistrel/ve_status.h"
#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/draw_pass.h"
#include "gpu_implement/gl/base/fbo_cache.h"
#include "gpu_implement/gl/base/gl_fbo.h"
#include "gpu_implement/gl/base/gl_info.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"
#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "log_capture.h"

namespace {

using namespace qel::video;
using qel::video::test::GLTest;
using qel::video::test::readBack;
using qel::video::test::LogCapture;

// The texture's level 0 as bytes of the given format and type.
std::vector<uint8_t> readTexture(GLuint id, GLenum format, GLenum type, size_t bytes) {
    // The 0xcd fill makes bytes that glGetTexImage left unwritten stand out in a comparison. The
    // 16 spare bytes are cut off before returning, so callers compare only the packed size they
    // asked for.
    std::vector<uint8_t> out(bytes + 16, 0xcd);
    glBindTexture(GL_TEXTURE_2D, id);
    // Alignment 1 packs the rows tightly. With GL's default of 4, a 5 by 3 one-byte image would
    // take 8 + 8 + 5 = 21 bytes instead of 15, and no longer match the expected data. The default
    // is restored straight after the read.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, type, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    out.resize(bytes);
    return out;
}

// One row of the format table under test: code is the value given to getGLPixelFormat and Load,
// and bytesPerPixel sizes the packed test data, so it must agree with the format and type of the
// looked-up entry.
struct FormatCase {
    const char* name;
    int code;
    int bytesPerPixel;
};

// GoogleTest finds this overload by argument lookup and prints the name in failures; without it
// the struct would be dumped as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class TextureFormatTest : public GLTest, public ::testing::WithParamInterface<FormatCase> {};

// Odd widths make rows that are not 4-byte multiples for the 1-, 2- and
// 3-byte formats: the upload must still read exactly the packed rows.
TEST_P(TextureFormatTest, UploadsAndReadsBack) {
    const FormatCase c = GetParam();
    const GLPixelFormat* entry = getGLPixelFormat(c.code);
    ASSERT_NE(entry, nullptr);
    // Width 4 is the control, since its rows are multiples of 4 bytes for every format. Width 5
    // gives rows of 5, 10 and 15 bytes for the 1-, 2- and 3-byte formats, where any row padding
    // would shift the data.
    for (const int width : {4, 5, 7}) {
        const int height = 3;
        const size_t bytes = static_cast<size_t>(width) * height * c.bytesPerPixel;
        std::vector<uint8_t> data(bytes);
        if (entry->type == GL_HALF_FLOAT) {
            // Halves of small integers 0..15 (exact): 0x3c00 = 1.0 etc.
            for (size_t i = 0; i < bytes / 2; ++i) {
                // Each step of 0x40 adds one sixteenth, so the values run from 0x3c00 = 1.0
                // through 0x3c40 = 1.0625 to 0x3fc0 = 1.9375. All are finite normal numbers, which
                // must come back bit for bit.
                const uint16_t half = static_cast<uint16_t>(0x3c00 + (i % 16) * 0x40);
                std::memcpy(&data[i * 2], &half, 2);
            }
        } else {
            // The factor 37 is odd, so values repeat only after 256 bytes. The largest image here
            // is 7 * 3 * 4 = 84 bytes, so every byte differs and a misplaced one is noticed.
            for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
        }
        // Exact copy lies at an offset, past a header that must be skipped.
        std::vector<uint8_t> withHeader(8, 0xee);
        withHeader.insert(withHeader.end(), data.begin(), data.end());
        GLTexture texture;
        ASSERT_NE(texture.id, 0u);
        // The second argument is a byte offset into the buffer. If it were ignored, the first 8
        // bytes read back would be the 0xee header.
        texture.Load(withHeader.data(), 8, width, height, c.code);
        EXPECT_EQ(texture.width, width);
        EXPECT_EQ(texture.height, height);
        EXPECT_EQ(texture.format, c.code);
        EXPECT_EQ(readTexture(texture.id, entry->format, entry->type, bytes), data) << "width " << width;

        // Update replaces the contents in place.
        std::vector<uint8_t> second(data.rbegin(), data.rend());
        // Reversing the bytes would also swap the two halves of each 16-bit value, turning 0x3c00
        // into the subnormal 0x003c, so the half-float formats send the same data again.
        if (entry->type == GL_HALF_FLOAT) second = data;
        texture.Update(second.data(), 0, width, height, c.code);
        EXPECT_EQ(readTexture(texture.id, entry->format, entry->type, bytes), second) << "width " << width;
    }
    // The unpack alignment is context state that later uploads depend on, so Load and Update must
    // leave it at GL's default of 4 whatever row packing they needed.
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);
}

// The lambda turns each name into the test's suffix, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllSeven, TextureFormatTest,
                         ::testing::Values(FormatCase{"RGBA8", 0, 4}, FormatCase{"RGB8", 2, 3},
                                           FormatCase{"RG16F", 3, 4}, FormatCase{"RG8", 4, 2}, FormatCase{"R8", 6, 1},
                                           FormatCase{"R16F", 8, 2}, FormatCase{"RGB10_A2", 9, 4}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PixelFormatTest, CodesOutsideTheTable) {
    // Codes 1, 5 and 7 are gaps between the codes that have entries, while 10 and -1 lie just
    // outside the range at either end. Callers must test for null before using the entry.
    for (const int code : {1, 5, 7, 10, -1}) EXPECT_EQ(getGLPixelFormat(code), nullptr) << code;
    EXPECT_EQ(getGLPixelFormat(9)->internalFormat, GL_RGB10_A2);
}

using TextureTest = GLTest;

TEST_F(TextureTest, UnknownFormatUploadsRgbaButRecordsTheCode) {
    GLTexture texture;
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    // Code 5 has no table entry, so the upload treats the data as four bytes per pixel: 2 * 1 * 4
    // = 8 bytes. The texture still reports 5, so its format field does not prove that a table
    // entry exists.
    texture.Load(data.data(), 0, 2, 1, 5);
    EXPECT_EQ(texture.format, 5);
    EXPECT_EQ(readTexture(texture.id, GL_RGBA, GL_UNSIGNED_BYTE, 8), data);
}

TEST_F(TextureTest, WrappedTexturesAreNeverDeleted) {
    GLuint name = 0;
    glGenTextures(1, &name);
    // glGenTextures only reserves a name, and glIsTexture stays false until the first bind.
    // Without this bind the later checks would fail even though nothing was deleted.
    glBindTexture(GL_TEXTURE_2D, name);
    glBindTexture(GL_TEXTURE_2D, 0);
    {
        GLTexture wrapped(name, 7, 10, 20);
        EXPECT_TRUE(wrapped.external);
        EXPECT_EQ(wrapped.textureType, 7);
        // Recycling a wrapper clears its own fields but leaves the GL name alive, because the
        // caller still owns it. The next scope checks the same rule for the destructor alone.
        EXPECT_EQ(wrapped.recycle(), 0);
        EXPECT_EQ(wrapped.id, 0u);
        EXPECT_EQ(wrapped.width, 0);
        EXPECT_TRUE(glIsTexture(name));
    }
    { GLTexture wrapped(name, 1, 10, 20); }
    EXPECT_TRUE(glIsTexture(name));
    glDeleteTextures(1, &name);

    GLuint owned = 0;
    {
        GLTexture texture;
        owned = texture.id;
        EXPECT_EQ(texture.textureType, 1);
        EXPECT_FALSE(texture.external);
        texture.recycle();
        EXPECT_FALSE(glIsTexture(owned));
        // A second recycle, followed by the destructor at the end of the scope, must be harmless:
        // the first call already gave up the name.
        texture.recycle();
    }
    GLTexture texture;
    const GLuint kept = texture.id;
    texture.bind(2);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE2);
    texture.unbind(2);
    // The bind left unit 2 active. Unit 0 is selected again because plain glBindTexture calls,
    // such as those in readTexture, act on whichever unit is active.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_TRUE(glIsTexture(kept));
}

using FramebufferTest = GLTest;

TEST_F(FramebufferTest, FetchBindClearReadBack) {
    auto* cache = FBOCache::getInstance();
    auto a = cache->fetchFBO(8, 6, false);
    // The first framebuffer is still held, so the cache must hand out a different one; sharing it
    // would let two passes overwrite each other.
    auto b = cache->fetchFBO(8, 6, false);
    ASSERT_NE(a->fbo, 0u);
    EXPECT_NE(a->fbo, b->fbo);
    EXPECT_NE(a->texture, b->texture);
    EXPECT_EQ(a->format, 0);
    ASSERT_TRUE(a->colorTexture);
    EXPECT_EQ(static_cast<GLTexture*>(a->colorTexture.get())->id, a->texture);
    // The colour texture is a wrapper marked external around the framebuffer's own GL name.
    // Destroying the wrapper therefore does not delete the texture under the framebuffer.
    EXPECT_TRUE(static_cast<GLTexture*>(a->colorTexture.get())->external);

    a->bindFrameBuffer();
    // Binding also sets the viewport to the framebuffer's size, so callers need no glViewport call
    // of their own before drawing.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 8);
    EXPECT_EQ(viewport[3], 6);
    glClearColor(1.f, 0.5f, 0.f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    a->unbindFrameBuffer();

    std::vector<uint8_t> pixels(8 * 6 * 4, 0);
    int w = 0;
    int h = 0;
    ASSERT_EQ(a->ReadFrame(pixels.data(), pixels.size(), &w, &h, 0, 0), 0);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 255);
        // Half intensity is 0.5 * 255 = 127.5, which may round either way, hence the tolerance of
        // 1.
        ASSERT_NEAR(pixels[i + 1], 128, 1);
        ASSERT_EQ(pixels[i + 2], 0);
        ASSERT_EQ(pixels[i + 3], 255);
    }
    // One byte short: refused, nothing written.
    std::vector<uint8_t> small(8 * 6 * 4 - 1, 7);
    // The -1 and the fill of 7 are markers: the size check must come before any output is written,
    // so both survive the refused call.
    int w2 = -1;
    EXPECT_EQ(a->ReadFrame(small.data(), small.size(), &w2, &h, 0, 0), kVeBadArgument);
    EXPECT_EQ(w2, -1);
    EXPECT_EQ(small, std::vector<uint8_t>(small.size(), 7));
    a->unlock();
    b->unlock();
}

// The blit copies a texture of the target's size, all of it or a rectangle;
// another size, the target's own texture, or a texture a framebuffer cannot
// read (a wrapped name with no image) are refused with nothing drawn.
TEST_F(FramebufferTest, BlitCopiesOnlyWhatAFramebufferCanRead) {
    constexpr int kW = 8, kH = 6;
    std::vector<uint8_t> rgba(kW * kH * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    auto source = qel::video::test::makeTexture(rgba, kW, kH);
    auto target = FBOCache::getInstance()->fetchFBO(kW, kH, false);
    // Clearing to zero in all four channels makes untouched pixels recognisable, and stops the
    // result of one blit from passing for that of the next.
    const auto clearTarget = [&] {
        target->bindFrameBuffer();
        glClearColor(0.f, 0.f, 0.f, 0.f);
        glClear(GL_COLOR_BUFFER_BIT);
        target->unbindFrameBuffer();
    };
    // The first blit fills in this read framebuffer name and later calls are given it again. The
    // caller owns it and deletes it at the end.
    GLuint read = 0;
    clearTarget();
    ASSERT_TRUE(blitTexture(source.get(), *target, read));
    EXPECT_NE(read, 0u);
    EXPECT_EQ(readBack(*target), rgba);

    clearTarget();
    // The rectangle is x, y, width, height: columns 2 to 4 and rows 1 to 4. Pixel (2,1) starts at
    // byte (1 * 8 + 2) * 4 = 40, so its first channel must be 40 * 7 mod 256 = 24, while pixel
    // (5,1) must stay 0.
    const std::array<int, 4> rect = {2, 1, 3, 4};
    ASSERT_TRUE(blitTexture(source.get(), *target, read, &rect));
    const std::vector<uint8_t> part = readBack(*target);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool in = x >= 2 && x < 5 && y >= 1 && y < 5;
            for (int c = 0; c < 4; ++c) {
                const size_t i = (static_cast<size_t>(y) * kW + x) * 4 + c;
                ASSERT_EQ(part[i], in ? rgba[i] : 0) << x << "," << y;
            }
        }
    }

    GLuint empty = 0;
    glGenTextures(1, &empty);
    // The wrapper claims the target's size, so a size comparison alone would let it through; it
    // has to be refused because the name has no image behind it.
    GLTexture noImage(empty, 1, kW, kH);
    auto other = qel::video::test::makeTexture(std::vector<uint8_t>((kW + 1) * kH * 4, 9), kW + 1, kH);
    clearTarget();
    EXPECT_FALSE(blitTexture(&noImage, *target, read));
    EXPECT_FALSE(blitTexture(other.get(), *target, read));
    EXPECT_FALSE(blitTexture(target->colorTexture.get(), *target, read));
    EXPECT_EQ(readBack(*target), std::vector<uint8_t>(rgba.size(), 0));
    // Refused blits must also leave the read framebuffer unbound, or later reads would come from
    // the wrong source.
    GLint bound = -1;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    glDeleteTextures(1, &empty);
    glDeleteFramebuffers(1, &read);
    target->unlock();
}

TEST_F(FramebufferTest, HdrFramebufferReadsPacked1010102) {
    auto fbo = FBOCache::getInstance()->fetchFBO(4, 2, true);
    ASSERT_NE(fbo->fbo, 0u);
    EXPECT_EQ(fbo->format, 9);
    fbo->bindFrameBuffer();
    // The values suit the packed layout: red fills the low 10 bits with 1023, green gives 0.5 *
    // 1023 = 511.5, blue 0.25 * 1023 = 255.75, and alpha has two bits, so one third of 3 is
    // exactly 1.
    glClearColor(1.f, 0.5f, 0.25f, 1.f / 3.f);
    glClear(GL_COLOR_BUFFER_BIT);
    fbo->unbindFrameBuffer();
    std::vector<uint32_t> pixels(4 * 2, 0);
    int w = 0;
    int h = 0;
    ASSERT_EQ(fbo->ReadFrame(reinterpret_cast<uint8_t*>(pixels.data()), pixels.size() * 4, &w, &h, 0, 9), 0);
    for (const uint32_t p : pixels) {
        EXPECT_EQ(p & 0x3ff, 1023u);
        EXPECT_NEAR(static_cast<double>((p >> 10) & 0x3ff), 511.5, 1.0);
        EXPECT_NEAR(static_cast<double>((p >> 20) & 0x3ff), 255.75, 1.0);
        EXPECT_EQ(p >> 30, 1u);
    }
    fbo->unlock();
}

TEST_F(FramebufferTest, UnlockWithoutAnOwnerReleasesInPlace) {
    GLFBO fbo;
    fbo.InitFBO(4, 4, 0);
    ASSERT_NE(fbo.fbo, 0u);
    // The name is copied first because unlock() zeroes the field. This framebuffer was set up
    // directly and not fetched from the cache, so unlock() itself has to delete the GL object.
    const GLuint name = fbo.fbo;
    fbo.unlock();
    EXPECT_EQ(fbo.fbo, 0u);
    EXPECT_FALSE(glIsFramebuffer(name));
}

TEST_F(FramebufferTest, AfterUnlockNothingIsReadOrBound) {
    auto fbo = FBOCache::getInstance()->fetchFBO(4, 4, false);
    const GLuint name = fbo->fbo;
    const GLuint textureName = fbo->texture;
    // This copy keeps the wrapper object alive past unlock(), but its id is set to 0, so a late
    // reader cannot reach a GL name that may since have been given to another texture.
    const std::shared_ptr<TextureBase> reader = fbo->colorTexture;  // as the next effect holds it
    fbo->unlock();
    EXPECT_EQ(fbo->fbo, 0u);
    EXPECT_EQ(fbo->texture, 0u);
    EXPECT_FALSE(glIsFramebuffer(name));
    EXPECT_FALSE(glIsTexture(textureName));
    EXPECT_FALSE(fbo->colorTexture);
    EXPECT_EQ(static_cast<GLTexture*>(reader.get())->id, 0u);

    std::vector<uint8_t> pixels(64, 9);
    int w = -1;
    int h = -1;
    EXPECT_EQ(fbo->ReadFrame(pixels.data(), pixels.size(), &w, &h, 0, 0), kVeFailed);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(pixels, std::vector<uint8_t>(64, 9));
    // Binding a released framebuffer must leave the default binding of 0 in place.
    fbo->bindFrameBuffer();
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    FBOCache::getInstance()->purge();
}

TEST_F(FramebufferTest, UnsupportedFormatAllocatesNothing) {
    // The capture has to exist before InitFBO runs, since that call logs the message checked
    // below.
    LogCapture log(true);
    GLFBO fbo;
    fbo.InitFBO(4, 4, 5);
    EXPECT_EQ(fbo.fbo, 0u);
    EXPECT_EQ(fbo.texture, 0u);
    EXPECT_TRUE(log.contains("[GL] unsupport gl pixelformat: e5"));
}

// A size the driver refuses leaves no framebuffer behind: passes into one
// would draw nothing and report success.
TEST_F(FramebufferTest, RefusedSizeLeavesNoFramebuffer) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    LogCapture log(true);
    GLFBO refused;
    // One past the driver's limit makes the texture allocation fail, which leaves the framebuffer
    // incomplete. InitFBO must then undo everything, including its size fields and the binding.
    refused.InitFBO(maxSize + 1, 1, 0);
    EXPECT_EQ(refused.fbo, 0u);
    EXPECT_EQ(refused.texture, 0u);
    EXPECT_EQ(refused.width, 0);
    EXPECT_FALSE(refused.colorTexture);
    EXPECT_TRUE(log.contains("glCheckFramebufferStatus error"));
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    // The refused allocation leaves a GL error pending. glGetError hands back one flag per call,
    // so the loop runs until none is left and later checks start fresh.
    while (glGetError() != GL_NO_ERROR) {
    }

    std::shared_ptr<FBOBase> fbo;
    // ensureFramebuffer creates on a null pointer, keeps a framebuffer that already fits, and
    // provides another when the size or the HDR flag changes. On failure it returns false and
    // empties the pointer, so callers must not go on using the old one.
    ASSERT_TRUE(ensureFramebuffer(fbo, 4, 4));
    const FBOBase* kept = fbo.get();
    EXPECT_TRUE(ensureFramebuffer(fbo, 4, 4));
    EXPECT_EQ(fbo.get(), kept) << "same size: kept";
    EXPECT_TRUE(ensureFramebuffer(fbo, 4, 2, true));
    EXPECT_EQ(fbo->format, kPixelRGB10A2);
    EXPECT_FALSE(ensureFramebuffer(fbo, maxSize + 1, 1));
    EXPECT_FALSE(fbo) << "the refused one is handed back";
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(FramebufferTest, PurgeKeepsHeldFramebuffers) {
    auto fbo = FBOCache::getInstance()->fetchFBO(4, 4, false);
    // Purging while the framebuffer is still held must pass it over, since a pass may be drawing
    // into it.
    FBOCache::getInstance()->purge();
    EXPECT_TRUE(glIsFramebuffer(fbo->fbo));
    fbo->unlock();
}

// The red channel of each sampler goes to its own output channel, so one pixel shows which texture
// reached which sampler. The input name must match the vertex shader's output, as GLSL links the
// two by name.
const char kTwoTextureFragment[] = R"(#version 130
in vec2 vTextureCoord;
uniform sampler2D first;
uniform sampler2D second;
out vec4 fragColour;
void main() { fragColour = vec4(texture(first, vTextureCoord).r, texture(second, vTextureCoord).r, 0.0, 1.0); }
)";

const char kCopyFragment[] = R"(#version 130
in vec2 vTextureCoord;
uniform sampler2D source;
out vec4 fragColour;
void main() { fragColour = texture(source, vTextureCoord); }
)";

const char kColourFragment[] = R"(#version 130
uniform vec4 colour;
out vec4 fragColour;
void main() { fragColour = colour; }
)";

// A program's table lists the uniforms its setters may reach, and a name outside it is only
// logged. The colour table leaves out the transform because its fragment shader reads no texture
// coordinates.
const UniformTable kTwoTextureTable = {
    kTransformUniform, {"first", UniformKind::kSampler}, {"second", UniformKind::kSampler}};
const UniformTable kCopyTable = {kTransformUniform, {"source", UniformKind::kSampler}};
const UniformTable kColourTable = {{"colour", UniformKind::kVec4}};

std::shared_ptr<GLTexture> solidTexture(uint8_t red) {
    auto texture = std::make_shared<GLTexture>();
    // A 2 by 2 RGBA image takes 4 * 4 = 16 bytes. All channels, alpha included, get the same
    // value, so neither sampling position nor filtering affects the result.
    const std::vector<uint8_t> data(4 * 4, red);
    texture->Load(data.data(), 0, 2, 2, 0);
    return texture;
}

using ProgramTest = GLTest;

TEST_F(ProgramTest, TextureUnitsInFirstUseOrder) {
    GLProgram program(kSharedVertexShader, kTwoTextureFragment, kTwoTextureTable);
    ASSERT_NE(program.program, 0u);
    auto t1 = solidTexture(10);
    auto t2 = solidTexture(200);
    auto t3 = solidTexture(90);
    program.SetUniformTexture("first", t1.get());
    program.SetUniformTexture("second", t2.get());
    // Setting a name again keeps its unit and replaces the texture, so "first" stays on unit 0 and
    // now shows 90 instead of 10.
    program.SetUniformTexture("first", t3.get());
    EXPECT_EQ(program.textureUnit("first"), 0);
    EXPECT_EQ(program.textureUnit("second"), 1);
    // An undeclared name still takes the next unit; no texture takes none.
    program.SetUniformTexture("missing", t1.get());
    program.SetUniformTexture("none", nullptr);
    EXPECT_EQ(program.textureUnit("missing"), 2);
    EXPECT_EQ(program.textureUnit("none"), -1);

    auto fbo = FBOCache::getInstance()->fetchFBO(4, 4, false);
    fbo->bindFrameBuffer();
    program.draw();
    fbo->unbindFrameBuffer();
    const auto pixels = readBack(*fbo);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 90);
        ASSERT_EQ(pixels[i + 1], 200);
    }
    fbo->unlock();
}

TEST_F(ProgramTest, BlendStateFollowsTheProgram) {
    GLProgram additive(kSharedVertexShader, kColourFragment, kColourTable);
    GLProgram plain(kSharedVertexShader, kColourFragment, kColourTable);
    auto fbo = FBOCache::getInstance()->fetchFBO(4, 4, false);
    fbo->bindFrameBuffer();
    glClearColor(0.2f, 0.2f, 0.2f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The draw must not clear first, or the 0.2 background that the blend adds to would be lost.
    additive.clearBeforeDraw = false;
    additive.setBlendFunc({GL_ONE, GL_ONE});
    additive.setUniform4f("colour", 0.4f, 0.f, 0.f, 0.f);
    additive.draw();
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    fbo->unbindFrameBuffer();
    auto pixels = readBack(*fbo);
    // Red is 0.2 * 255 + 0.4 * 255 = 51 + 102 = 153; green gets nothing added and stays 51.
    EXPECT_NEAR(pixels[0], 153, 1);
    EXPECT_NEAR(pixels[1], 51, 1);

    fbo->bindFrameBuffer();
    plain.clearBeforeDraw = false;
    plain.setUniform4f("colour", 0.f, 1.f, 0.f, 1.f);
    plain.draw();
    // Blending is context state left on by the previous program, so a program without a blend
    // function has to switch it off when it draws. Were it still additive, red would stay at 153
    // instead of dropping to 0.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    fbo->unbindFrameBuffer();
    pixels = readBack(*fbo);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
    fbo->unlock();
}

// mTrans moves texture coordinates, not positions: a vertical flip swaps rows.
TEST_F(ProgramTest, TransformFlipsTextureCoordinates) {
    GLProgram program(kSharedVertexShader, kCopyFragment, kCopyTable);
    const std::vector<uint8_t> texels = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
    GLTexture texture;
    texture.Load(texels.data(), 0, 2, 2, 0);
    auto fbo = FBOCache::getInstance()->fetchFBO(2, 2, false);

    auto draw = [&]() {
        fbo->bindFrameBuffer();
        program.SetUniformTexture("source", &texture);
        program.draw();
        fbo->unbindFrameBuffer();
        const auto pixels = readBack(*fbo);
        // Index 0 of each four-byte pixel is red, so this returns the 2 by 2 image as four numbers
        // in texel order.
        return std::vector<uint8_t>{pixels[0], pixels[4], pixels[8], pixels[12]};
    };
    EXPECT_EQ(draw(), (std::vector<uint8_t>{10, 20, 30, 40}));
    // The matrix is column-major: the second column negates y and the fourth adds 1, giving y' = 1
    // - y. The first row's coordinate 0.25 becomes 0.75, so it samples the second row and shows 30
    // and 40.
    const float flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    program.setTransform(flip);
    EXPECT_EQ(draw(), (std::vector<uint8_t>{30, 40, 10, 20}));
    fbo->unlock();
}

TEST_F(ProgramTest, UniformSettersReachTheShader) {
    LogCapture log(true);
    GLProgram program(kSharedVertexShader, kColourFragment, kColourTable);
    auto fbo = FBOCache::getInstance()->fetchFBO(2, 2, false);
    const float values[5] = {0.f, 0.f, 1.f, 1.f, 0.5f};
    struct Step {
        int count;
        uint8_t blue;
    };
    // Blue starts at 0, so reading 255 after the first step proves that the four-value call
    // arrived. The values array has five entries, which keeps a count of 5 within its bounds.
    program.setUniform4f("colour", 0.f, 0.f, 0.f, 1.f);
    // Counts 0 and 5 are ignored and the previous value stays.
    for (const Step step : {Step{4, 255}, Step{0, 255}, Step{5, 255}}) {
        program.setUniformVec("colour", values, step.count);
        fbo->bindFrameBuffer();
        program.draw();
        fbo->unbindFrameBuffer();
        EXPECT_EQ(readBack(*fbo)[2], step.blue) << step.count;
    }
    // A name outside the table is logged, and its value goes nowhere.
    program.setUniform1f("notDeclared", 1.f);
    EXPECT_TRUE(log.contains("uniform \"notDeclared\" is not in the program's table"));
    fbo->unlock();
}

TEST_F(ProgramTest, CompileFailureFailsTheBuildWithBothMessages) {
    LogCapture log(true);
    GLProgram broken(kSharedVertexShader, "#version 130\nvoid main() { this is not glsl }\n");
    EXPECT_EQ(broken.program, 0u);
    // The message carries the shader type as a decimal number. A single error line and no link
    // message show that the build stops at the failed compile and does not go on to link.
    EXPECT_TRUE(log.contains("glError: Could not compile shader " + std::to_string(GL_FRAGMENT_SHADER) + ":"));
    EXPECT_EQ(log.count("| glError "), 1u);
    EXPECT_FALSE(log.contains("Could not link program"));
    // A program that failed to build draws and sets nothing, without crashing.
    broken.setUniform1f("x", 1.f);
    auto fbo = FBOCache::getInstance()->fetchFBO(2, 2, false);
    fbo->bindFrameBuffer();
    broken.draw();
    fbo->unbindFrameBuffer();
    fbo->unlock();
}

TEST_F(ProgramTest, VertexArrayAndBuffersGoWithTheProgram) {
    GLuint vao = 0;
    std::vector<GLuint> buffers;
    {
        GLProgram program(kSharedVertexShader, kColourFragment, kColourTable);
        auto fbo = FBOCache::getInstance()->fetchFBO(2, 2, false);
        fbo->bindFrameBuffer();
        program.draw();
        fbo->unbindFrameBuffer();
        fbo->unlock();
        // The names are copied for checking after the program is destroyed. They are read after a
        // draw because glIsVertexArray is true only once a name has been bound.
        vao = program.vao;
        for (const auto& entry : program.vbos) buffers.push_back(entry.second);
        ASSERT_TRUE(glIsVertexArray(vao));
        ASSERT_EQ(buffers.size(), 2u);
    }
    EXPECT_FALSE(glIsVertexArray(vao));
    for (const GLuint b : buffers) EXPECT_FALSE(glIsBuffer(b));
}

using GLInfoTest = GLTest;

TEST_F(GLInfoTest, CapabilityLineHasItsShape) {
    std::string line;
    GLInfo::query(line);
    // The labelled values up to the extension list, then names each followed
    // by one blank.
    const size_t list = line.find(" glExtensions: ");
    ASSERT_NE(list, std::string::npos) << line;
    const std::string head = line.substr(0, list);
    const size_t version = head.find(" glVer: ");
    ASSERT_NE(version, std::string::npos) << head;
    EXPECT_NE(head.substr(0, version).find(' '), std::string::npos) << "vendor and renderer: " << head;
    std::string rest = head.substr(version);
    for (const char* label : {" glVer: ", " glslVer: ", " precision: ", " maxUniforms: ", " glMaxTexSize: "}) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Each round strips one label and its digits, so the labels must follow one another
        // in this exact order.
        ASSERT_EQ(rest.rfind(label, 0), 0u) << label << " in " << head;
        rest = rest.substr(std::strlen(label));
        size_t digits = 0;
        while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
        ASSERT_GT(digits, 0u) << label << " in " << head;
        const std::string value = rest.substr(0, digits);
        if (std::strcmp(label, " glVer: ") == 0 || std::strcmp(label, " glslVer: ") == 0) {
            // Versions are three digits, such as 460 for 4.6; the 0 that stands for an unreadable
            // version would fail here.
            EXPECT_EQ(value.size(), 3u);
        }
        if (std::strcmp(label, " precision: ") == 0) {
            EXPECT_TRUE(value == "0" || value == "1");
        }
        rest = rest.substr(digits);
    }
    // Anything left over would be text that no label accounts for.
    EXPECT_TRUE(rest.empty()) << head;
    const std::string names = line.substr(list + std::strlen(" glExtensions: "));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), ' ');
    // Together with the trailing blank checked above, the absence of double blanks means exactly
    // one blank follows each name.
    EXPECT_EQ(names.find("  "), std::string::npos);
    EXPECT_NE(names.find("GL_ARB_"), std::string::npos);
    std::string again;
    GLInfo::query(again);
    EXPECT_EQ(line, again);
    EXPECT_FALSE(GLInfo::getFramebufferFetchSupport().supported);
    EXPECT_TRUE(GLInfo::getFramebufferFetchSupport().extension.empty());
}

TEST(GLInfoParseTest, MissingVendorOrRenderer) {
    EXPECT_EQ(GLInfo::rendererText("Mesa", "llvmpipe"), "Mesa llvmpipe");
    // A null text counts as empty but the joining blank stays, so two nulls give a single blank
    // and the line keeps its shape.
    EXPECT_EQ(GLInfo::rendererText(nullptr, "llvmpipe"), " llvmpipe");
    EXPECT_EQ(GLInfo::rendererText("Mesa", nullptr), "Mesa ");
    EXPECT_EQ(GLInfo::rendererText(nullptr, nullptr), " ");
}

TEST(GLInfoParseTest, VersionTexts) {
    // The result is major * 100 + minor * 10, so 4.6 gives 460, and 0 means no usable version.
    // Leading words are skipped, and only the first number counts, so the later 512.95 is ignored.
    // A two-digit major, a missing digit on either side of the dot, and the majors 0 and 6 all
    // give 0.
    const std::vector<std::pair<std::string, int>> cases = {{"4.6.0 NVIDIA 512.95", 460},
                                                            {"3.30 - Build 8.15", 330},
                                                            {"1.30", 130},
                                                            {"OpenGL ES 3.2", 320},
                                                            {"10.1", 0},
                                                            {"4.", 0},
                                                            {".5", 0},
                                                            {"4.x", 0},
                                                            {"", 0},
                                                            {"abc", 0},
                                                            {"6.0", 0},
                                                            {"0.9", 0},
                                                            {"3.0 Mesa 22.3.6", 300}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(GLInfo::parseVersion(text), expected) << text;
}

}  // namespace
