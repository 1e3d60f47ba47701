/*
 * Draws with a second program built on another's uniform table, and tests whether a sampler would
 * be read at texel centres. The form takes its uniform values from the main program at each draw,
 * so both must agree on table indices. The test reads live GL state, so the viewport and textures
 * must be set first.
 */
#include "gpu_implement/gl/base/program_form.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

namespace qel::video {
namespace {

// How far an offset may sit from whole texels for fetching.
constexpr float kWholeTexelSlack = 1e-3f;

// A negative index means there is no offset to check. With size 8, an offset of 0.25 gives 2
// texels and passes; 0.3 gives 2.4 and fails.
bool wholeTexels(const GLProgram& program, int offset, int size) {
    if (offset < 0) return true;
    const float texels = program.uniformValue(offset) * static_cast<float>(size);
    return texels >= 0.0f && std::fabs(texels - std::round(texels)) <= kWholeTexelSlack;
}

}  // namespace

ProgramForm::ProgramForm(const GLProgram& main, const char* vertexSource, const char* fragmentSource)
    : program_(std::make_unique<GLProgram>(vertexSource, fragmentSource, main.uniformTable(), true)) {}

void ProgramForm::draw(GLProgram& main) {
    if (!ready()) return;
    GLProgram& form = *program_;
    std::copy(std::begin(main.positions), std::end(main.positions), std::begin(form.positions));
    std::copy(std::begin(main.texCoords), std::end(main.texCoords), std::begin(form.texCoords));
    form.clearBeforeDraw = main.clearBeforeDraw;
    form.blend = main.blend;
    form.drawQuad(main);
}

bool sampledOnTexelCentres(const GLProgram& program, int sampler, int widthOffset, int heightOffset) {
    if (sampler < 0 || static_cast<size_t>(sampler) >= program.uniformTable().size()) return false;
    const int unit = program.textureUnit(program.uniformTable()[static_cast<size_t>(sampler)].name);
    if (unit < 0) return false;
    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    GLint bound = 0;
    // The binding and size queries answer for the active unit, which stays selected afterwards.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (bound == 0) return false;
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // With the default quad and transform, equal sizes put pixel 3 of 8 at 3.5/8, a texel centre.
    return viewport[0] == 0 && viewport[1] == 0 && viewport[2] == width && viewport[3] == height &&
           wholeTexels(program, widthOffset, width) && wholeTexels(program, heightOffset, height);
}

}  // namespace qel::video
