#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vistrel/i420_video_frame.h"
#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/program_form.h"
#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/program/plane_uploader.h"

namespace qel::video {

// Uploads the three planes of an I420 frame into single-channel textures and
// converts them to RGBA with the matrix the frame's colour codes choose.
class YUVConvertProgram : public GLProgram {
public:
    enum : int { kTransform, kY, kU, kV, kColorMatrix, kRangeOffset };
    static constexpr UniformSpec kUniforms[] = {kTransformUniform,
                                                {"yTex", UniformKind::kSampler},
                                                {"uTex", UniformKind::kSampler},
                                                {"vTex", UniformKind::kSampler},
                                                {"colorMatrix", UniformKind::kMat3},
                                                {"rangeOffset", UniformKind::kFloat}};

    YUVConvertProgram();
    ~YUVConvertProgram() override;

    bool setInputFrame(const std::shared_ptr<I420VideoFrame>& frame);
    void UpdateTextures(const std::shared_ptr<I420VideoFrame>& frame, GLenum glFormat);
    void uploadPlane(int alignedWidth, int width, int height, int stride, const uint8_t* data, GLenum glFormat);
    void draw() override;

    // Column-major 3x3 matrix and luma black level for the frame's codes.
    struct ColourChoice {
        float matrix[9];
        float rangeOffset;
    };
    static ColourChoice chooseColour(int colourMatrix, int colourRange);

    int width = 0;
    int height = 0;
    int alignedWidth = 0;
    float rangeOffset = 0.0f;

    const ProgramForm& wholeTexelsForm() const { return wholeTexels_; }

private:
    std::unique_ptr<GLTexture> yTex_;
    std::unique_ptr<GLTexture> uTex_;
    std::unique_ptr<GLTexture> vTex_;
    int texturesReady_ = 0;
    ProgramForm wholeTexels_;
    PlaneUploader uploader_;
};

}  // namespace qel::video
