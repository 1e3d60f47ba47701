/*
 * Uploads I420 frames into per-plane textures and sets the range uniforms and right texture edge
 * that the table shader needs. resize settles the visible size and the aligned width first;
 * uploadFrame and setRightColumns then work from those stored values, so they must follow it.
 * setRange depends only on its arguments.
 */
#include "gpu_implement/gl/program/yuv_planes_lut_program.h"

#include "frame/i420_size.h"
#include "gpu_implement/gl/base/gl_pixel_format.h"

namespace qel::video {
namespace {

constexpr int kFullRange = 1;

}  // namespace

void YuvPlanesLutProgram::resize(const I420VideoFrame& frame, const std::unique_ptr<GLTexture>* planes, int count) {
    const int w = frame.Width();
    const int h = frame.Height();
    const int a = alignTo16(frame.Stride(0));
    if (w == width && h == height && a == alignedWidth) return;
    for (int i = 0; i < count; ++i) {
        // Planes repeat as Y, U, V, so indices 0 and 3 are luma; chroma takes half the aligned
        // width.
        const bool luma = i % 3 == 0;
        planes[i]->Load(nullptr, 0, luma ? a : a / 2, luma ? h : i420ChromaExtent(h), kPixelR8);
    }
    width = w;
    height = h;
    alignedWidth = a;
}

void YuvPlanesLutProgram::setRange(int colourRange, Range limited) {
    const Range range = colourRange == kFullRange ? Range{0.0f, 1.0f, 1.0f} : limited;
    rangeOffset = range.offset;
    rangeScaleY = range.scaleY;
    rangeScaleUV = range.scaleUV;
    setFloat(kRangeOffset, rangeOffset);
    setFloat(kRangeScaleY, rangeScaleY);
    setFloat(kRangeScaleUV, rangeScaleUV);
}

void YuvPlanesLutProgram::uploadFrame(const I420VideoFrame& frame, const std::unique_ptr<GLTexture>* planes,
                                      const int* samplers) {
    const int cw = i420ChromaExtent(width);
    const int ch = i420ChromaExtent(height);
    for (int plane = 0; plane < 3; ++plane) {
        setTexture(samplers[plane], planes[plane].get());
        if (plane == 0) {
            uploader_.upload(alignedWidth, width, height, frame.Stride(0), frame.Buffer(0), GL_RED);
        } else {
            uploader_.upload(alignedWidth / 2, cw, ch, frame.Stride(plane), frame.Buffer(plane), GL_RED);
        }
    }
}

void YuvPlanesLutProgram::setRightColumns(int columns) {
    if (alignedWidth == 0) return;
    // Dividing by the aligned texture width ends the quad where the picture ends: 1280 columns of
    // 1296 give about 0.988.
    const float right = static_cast<float>(columns) / static_cast<float>(alignedWidth);
    texCoords[2] = right;
    texCoords[6] = right;
}

}  // namespace qel::video
