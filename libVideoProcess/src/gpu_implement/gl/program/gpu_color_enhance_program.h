#pragma once

#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/program_form.h"

namespace qel::video {

// Raises the chroma in CIE Lab ("srcImageTex") along a two-piece curve,
// sparing colours that the skin table ("skinLutTex") marks as skin.
class GPUColorEnhanceProgram : public GLProgram {
public:
    static constexpr const char* kSourceSampler = "srcImageTex";
    static constexpr const char* kSkinSampler = "skinLutTex";

    enum : int { kTransform, kSource, kSkin, kColorStep, kSuppressCoef, kA, kUniformThreshold, kGamma, kMaxRange };
    static constexpr UniformSpec kUniforms[] = {kTransformUniform,
                                                {kSourceSampler, UniformKind::kSampler},
                                                {kSkinSampler, UniformKind::kSampler},
                                                {"colorStep", UniformKind::kFloat},
                                                {"suppressCoef", UniformKind::kFloat},
                                                {"a", UniformKind::kFloat},
                                                {"uniformThreshold", UniformKind::kFloat},
                                                {"gamma", UniformKind::kFloat},
                                                {"maxRange", UniformKind::kFloat}};

    GPUColorEnhanceProgram();

    void setColorStep(float strength);
    void setSuppressCoef(float coefficient);
    // Below the threshold the chroma gain is a x u^gamma, above it (1 - u) x u.
    void setCurveParams(float threshold, float gamma, float a);
    void setMaxRange(float maxRange);

    // Draws through the whole-texel form when the input has the output's size.
    void draw() override;
    // Draws the curve's table for the current values into a kTableWidth x
    // kTableHeight target, in linear light before the encoding and its clamp:
    // the result of every colour of kTableSteps steps a channel, laid out as
    // the LUT filter program reads its tables.
    void drawTable();

    // The curve bends sharply in saturated colours: between 64 steps the
    // interpolation strays up to 6 levels from it, between 128 up to 2 at the
    // default strength (4 at full strength), in a few colours in 100,000.
    static constexpr int kTableSteps = 128;
    static constexpr int kTableTilesX = 16;
    static constexpr int kTableWidth = kTableSteps * kTableTilesX;
    static constexpr int kTableHeight = kTableSteps * (kTableSteps / kTableTilesX);

    const ProgramForm& wholeTexelsForm() const { return wholeTexels_; }
    const ProgramForm& tableForm() const { return table_; }

private:
    ProgramForm wholeTexels_;
    ProgramForm table_;
};

}  // namespace qel::video
