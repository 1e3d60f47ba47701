#pragma once

#include <array>
#include <memory>

#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/program/hdr_sdr_lut_program.h"
#include "gpu_implement/gl/program/plane_uploader.h"
#include "vistrel/i420_video_frame.h"

namespace qel::video {

// 8-bit YUV (optionally re-matrixed from BT.601 to BT.709) through the SDR
// table to HLG BT.2020 R'G'B'.
class SdrYUVConvertProgram : public HdrSdrLutProgram {
public:
    SdrYUVConvertProgram();
    ~SdrYUVConvertProgram() override;

    int setInputFrame(const std::shared_ptr<I420VideoFrame>& frame);
    void setNeedConvert(bool convert) { setUniform1f("needConvert", convert ? 1.0f : 0.0f); }
    void draw() override;

    int width = 0;
    int height = 0;
    int alignedWidth = 0;
    float rangeOffset = 0.0f;
    float rangeScaleY = 1.0f;
    float rangeScaleUV = 1.0f;

private:
    void UpdateTextures(const I420VideoFrame& frame, GLenum glFormat);

    std::array<std::unique_ptr<GLTexture>, 3> planes_;
    PlaneUploader uploader_;
};

}  // namespace qel::video
