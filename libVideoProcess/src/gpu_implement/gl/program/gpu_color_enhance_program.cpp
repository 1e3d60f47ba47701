/*
 * Compiles one colour-enhancement shader in three forms: general, whole-texel and table. The
 * setters store the curve's uniforms on this program, and draw() or drawTable() hands the program
 * to the form it picks, so they must be set first. A table holds the values of the moment it was
 * drawn and has to be redrawn after a change.
 */
#include "gpu_implement/gl/program/gpu_color_enhance_program.h"

#include <string>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {
namespace {

// "NAME value", for a define with a value.
std::string tableDefine(const char* name, int value) { return std::string(name) + " " + std::to_string(value); }

}  // namespace

GPUColorEnhanceProgram::GPUColorEnhanceProgram()
    : GLProgram(kSharedVertexShader, vp_shader_color_enhance_frag_begin, kUniforms),
      wholeTexels_(*this, kSharedVertexShader,
                   ShaderUtil::withDefines(vp_shader_color_enhance_frag_begin, {kWholeTexelsDefine}).c_str()),
      table_(*this, kSharedVertexShader,
             ShaderUtil::withDefines(vp_shader_color_enhance_frag_begin,
                                     {"COLOUR_TABLE", tableDefine("TABLE_STEPS", kTableSteps).c_str(),
                                      tableDefine("TABLE_TILES_X", kTableTilesX).c_str()})
                 .c_str()) {}

void GPUColorEnhanceProgram::drawTable() { table_.draw(*this); }

void GPUColorEnhanceProgram::draw() {
    // The general form is the fallback both for a resized input and for a whole-texel form that
    // isn't ready.
    if (wholeTexels_.ready() && sampledOnTexelCentres(*this, kSource)) {
        wholeTexels_.draw(*this);
    } else {
        GLProgram::draw();
    }
}

// The shader takes the strength in hundredths, so 0.3 becomes 30.
void GPUColorEnhanceProgram::setColorStep(float strength) { setFloat(kColorStep, strength * 100.0f); }

void GPUColorEnhanceProgram::setSuppressCoef(float coefficient) { setFloat(kSuppressCoef, coefficient); }

void GPUColorEnhanceProgram::setCurveParams(float threshold, float gamma, float a) {
    setFloat(kUniformThreshold, threshold);
    setFloat(kGamma, gamma);
    setFloat(kA, a);
}

void GPUColorEnhanceProgram::setMaxRange(float maxRange) { setFloat(kMaxRange, maxRange); }

}  // namespace qel::video
