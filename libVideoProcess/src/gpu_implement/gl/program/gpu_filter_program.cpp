/*
 * Compiles the LUT shader for one table layout, in a general and a whole-texel form, and draws
 * with whichever suits the input. The layout is fixed at construction, so the bound LUT texture
 * must match it. setLut stores the uniforms on this program, which draw() passes on to the chosen
 * form.
 */
#include "gpu_implement/gl/program/gpu_filter_program.h"

#include <string>

#include "embedded/vp_shaders.h"
#include "gpu_implement/gl/base/shader_util.h"

namespace qel::video {

namespace {

const char* tableDefine(GPUFilterProgram::Table table) {
    return table == GPUFilterProgram::Table::kVolume ? "VOLUME_TABLE" : "LINEAR_LIGHT_TABLE";
}

}  // namespace

GPUFilterProgram::GPUFilterProgram(Table table)
    : GLProgram(kSharedVertexShader,
                ShaderUtil::withDefines(vp_shader_gpu_filter_frag_begin, {tableDefine(table)}).c_str(), kUniforms) {
    // Both forms carry the same table define, so switching between them in draw() never changes
    // how the LUT is read.
    const std::string whole =
        ShaderUtil::withDefines(vp_shader_gpu_filter_frag_begin, {tableDefine(table), kWholeTexelsDefine});
    wholeTexels_ = ProgramForm(*this, kSharedVertexShader, whole.c_str());
}

void GPUFilterProgram::setLut(int lutWidth, int lutHeight, int lutSize, float strength) {
    setFloat(kLutW, static_cast<float>(lutWidth));
    setFloat(kLutH, static_cast<float>(lutHeight));
    setFloat(kLutSize, static_cast<float>(lutSize));
    setFloat(kStrength, strength);
}

void GPUFilterProgram::draw() {
    if (wholeTexels_.ready() && sampledOnTexelCentres(*this, kInput)) {
        wholeTexels_.draw(*this);
    } else {
        GLProgram::draw();
    }
}

}  // namespace qel::video
