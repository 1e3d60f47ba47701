#pragma once

#include <iterator>
#include <memory>
#include <span>

#include "gpu_implement/gl/base/gl_texture.h"
#include "gpu_implement/gl/program/hdr_sdr_lut_program.h"
#include "gpu_implement/gl/program/plane_uploader.h"
#include "vistrel/i420_video_frame.h"

namespace qel::video {

// A table program fed with I420 byte planes: keeps one R8 texture per plane at
// the frame's aligned width, reallocated only when the size changes.
// Derived programs number their own uniforms on from kPlanesUniforms.
class YuvPlanesLutProgram : public HdrSdrLutProgram {
public:
    enum Uniform : int { kLut, kRangeOffset, kRangeScaleY, kRangeScaleUV, kPlanesUniforms };
    static constexpr UniformSpec kUniforms[] = {kLutUniform,
                                                {"rangeOffset", UniformKind::kFloat},
                                                {"rangeScaleY", UniformKind::kFloat},
                                                {"rangeScaleUV", UniformKind::kFloat}};
    static_assert(std::size(kUniforms) == kPlanesUniforms);

    // `own` follows the table and range uniforms.
    YuvPlanesLutProgram(const char* vertexSource, const char* fragmentSource, std::span<const UniformSpec> own)
        : HdrSdrLutProgram(vertexSource, fragmentSource, joinTables({kUniforms, own})) {}

    int width = 0;
    int height = 0;
    int alignedWidth = 0;
    float rangeOffset = 0.0f;
    float rangeScaleY = 1.0f;
    float rangeScaleUV = 1.0f;

protected:
    struct Range {
        float offset;
        float scaleY;
        float scaleUV;
    };

    // Takes the frame's size; planes (Y, U, V, Y, U, V ...) get new storage when it changed.
    void resize(const I420VideoFrame& frame, const std::unique_ptr<GLTexture>* planes, int count);
    // Full range (colour range code 1) leaves the samples; any other code expands `limited`.
    void setRange(int colourRange, Range limited);
    // Binds each of the frame's planes to its sampler (table indices) and uploads it.
    void uploadFrame(const I420VideoFrame& frame, const std::unique_ptr<GLTexture>* planes, const int* samplers);
    // The quad's right texture coordinate: `columns` of the aligned width.
    void setRightColumns(int columns);

private:
    PlaneUploader uploader_;
};

}  // namespace qel::video
