#pragma once

#include <array>
#include <memory>

#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/program/hdr_sdr_lut_program.h"
#include "gpu_implement/gl/program/plane_uploader.h"
#include "vistrel/i420_video_frame.h"

namespace qel::video {

// 10-bit YUV, uploaded as a low-byte and a high-byte I420 frame, through a
// table to 8-bit BT.709 YUV packed two pixels per texel in YUY2 order. The
// target is packedWidth() x height.
class HdrYUVConvertProgram : public HdrSdrLutProgram {
public:
    HdrYUVConvertProgram();
    ~HdrYUVConvertProgram() override;

    int setInputFrames(const std::shared_ptr<I420VideoFrame>& low, const std::shared_ptr<I420VideoFrame>& high);
    void draw() override;

    // Odd widths take one more texel, whose right half repeats the last column.
    int packedWidth() const { return (width + 1) / 2; }

    int width = 0;
    int height = 0;
    int alignedWidth = 0;
    float rangeOffset = 0.0f;
    float rangeScaleY = 1.0f;
    float rangeScaleUV = 1.0f;

private:
    void UpdateTextures(const I420VideoFrame& low, const I420VideoFrame& high, GLenum glFormat);

    // Low Y, U, V, then high Y, U, V.
    std::array<std::unique_ptr<GLTexture>, 6> planes_;
    PlaneUploader uploader_;
};

}  // namespace qel::video
