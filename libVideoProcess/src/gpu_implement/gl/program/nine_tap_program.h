#pragma once

#include <iterator>
#include <memory>
#include <span>

#include "gpu_implement/gl/base/fbo_base.h"
#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/texture_base.h"

namespace qel::video {

// A program whose vertex stage hands the fragment stage the centre texture
// coordinate and its eight neighbours at the texel offsets; its attributes are
// "attPosition" and "attUV".
//
// Each is built in two forms from one fragment source: one filters at the
// neighbour coordinates, the other fetches whole texels (the source's
// WHOLE_TEXELS form). Where every tap lies on a texel centre both give the same
// picture, and fetching costs a fraction on software renderers.
// Derived programs number their own uniforms on from kNineTapUniforms.
class NineTapProgram : public GLProgram {
public:
    enum Uniform : int { kWidthOffset, kHeightOffset, kTexelStep, kNineTapUniforms };
    // The filtering form uses the offsets, the whole-texel form the step.
    static constexpr UniformSpec kUniforms[] = {{"widthOffset", UniformKind::kFloat, 1, kSomeForms},
                                                {"heightOffset", UniformKind::kFloat, 1, kSomeForms},
                                                {"texelStep", UniformKind::kInt, 1, kSomeForms}};
    static_assert(std::size(kUniforms) == kNineTapUniforms);

    // `own` follows the nine-tap uniforms in the table.
    NineTapProgram(const char* fragmentSource, bool wholeTexels, std::span<const UniformSpec> own);

    // Whether the whole-texel form draws what the filtering form would: the
    // neighbours are a whole number of texels apart and the output has the
    // input's size.
    static bool tapsOnTexelCentres(float stepTexels, const TextureBase* input, const FBOBase& output);

    // The neighbour distance in texture coordinates.
    void setTexelOffset(float width, float height);
    // The same distance in whole texels, for the whole-texel form.
    void setTexelStep(int texels);
    void setVertexAttributes() override;
};

// Both forms of one nine-tap program; a draw picks the one that fits its taps.
template <typename Program>
struct NineTapForms {
    void make() {
        filtering = std::make_unique<Program>(false);
        wholeTexels = std::make_unique<Program>(true);
    }
    void reset() {
        filtering.reset();
        wholeTexels.reset();
    }
    bool ready() const { return filtering && wholeTexels; }
    Program& pick(bool tapsOnTexelCentres) { return tapsOnTexelCentres ? *wholeTexels : *filtering; }

    std::unique_ptr<Program> filtering;
    std::unique_ptr<Program> wholeTexels;
};

}  // namespace qel::video
