#pragma once

#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/program_form.h"

namespace qel::video {

// Looks every pixel up in a 3D LUT ("lutTex") and mixes the result with the
// input ("inputSrcTex") by a strength. The LUT is a 3D texture, or for a table
// drawn by a pass, tiles of a 2D texture.
class GPUFilterProgram : public GLProgram {
public:
    static constexpr const char* kInputSampler = "inputSrcTex";
    static constexpr const char* kLutSampler = "lutTex";

    enum class Table {
        kVolume,
        // Tiles of linear light, which the pass encodes as sRGB and clamps after the lookup.
        kLinearLightTiles,
    };

    enum : int { kTransform, kInput, kLut, kLutW, kLutH, kLutSize, kStrength };
    static constexpr UniformSpec kUniforms[] = {kTransformUniform,
                                                {kInputSampler, UniformKind::kSampler},
                                                {kLutSampler, UniformKind::kSampler},
                                                // The tiled tables' only.
                                                {"lutw", UniformKind::kFloat, 1, kSomeForms},
                                                {"luth", UniformKind::kFloat, 1, kSomeForms},
                                                {"lutSize", UniformKind::kFloat},
                                                {"strength", UniformKind::kFloat}};

    explicit GPUFilterProgram(Table table = Table::kVolume);

    // The LUT's layout in texels and steps per axis; strength 0 keeps the input.
    void setLut(int lutWidth, int lutHeight, int lutSize, float strength);
    // Draws the whole-texel form when the input has the output's size.
    void draw() override;

    const ProgramForm& wholeTexelsForm() const { return wholeTexels_; }

private:
    ProgramForm wholeTexels_;
};

}  // namespace qel::video
