/*
 * Builds GL programs in their variants and leaner forms and compares each one's uniform table with
 * the misses recorded for it. A family groups the builds of one source: its function fills a
 * Builds, the check walks each program and form, and the names found in use gather in one set for
 * the whole family. Only after the last build can that set show a table name that nothing uses. A
 * second test feeds small handwritten shaders to the same mechanism to pin how misses are
 * classified and logged. Both tests use the GL fixture because compiling and linking need a
 * context.
 */
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gl_test_fixture.h"
#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/program_form.h"
#include "gpu_implement/gl/program/base_render_program.h"
#include "gpu_implement/gl/program/gpu_beauty_edge_soften_program.h"
#include "gpu_implement/gl/program/gpu_beauty_mix_all_program.h"
#include "gpu_implement/gl/program/gpu_beauty_soften1_program.h"
#include "gpu_implement/gl/program/gpu_beauty_soften2_program.h"
#include "gpu_implement/gl/program/gpu_bilateral_program.h"
#include "gpu_implement/gl/program/gpu_color_enhance_program.h"
#include "gpu_implement/gl/program/gpu_draw_point_program.h"
#include "gpu_implement/gl/program/gpu_face_shape_program.h"
#include "gpu_implement/gl/program/gpu_filter_program.h"
#include "gpu_implement/gl/program/gpu_gen_makeup_mask_program.h"
#include "gpu_implement/gl/program/gpu_lowlight_enhance_program.h"
#include "gpu_implement/gl/program/gpu_makeup_component.h"
#include "gpu_implement/gl/program/gpu_mask_program.h"
#include "gpu_implement/gl/program/gpu_mean_blur_program.h"
#include "gpu_implement/gl/program/gpu_remap_program.h"
#include "gpu_implement/gl/program/gpu_sharpen_program.h"
#include "gpu_implement/gl/program/hdr_tex_convert_program.h"
#include "gpu_implement/gl/program/hdr_yuv_convert_program.h"
#include "gpu_implement/gl/program/sdr_tex_convert_program.h"
#include "gpu_implement/gl/program/sdr_to_hdr_deband_program.h"
#include "gpu_implement/gl/program/sdr_yuv_convert_program.h"
#include "gpu_implement/gl/program/yuv_convert_program.h"
#include "log_capture.h"

namespace {

using namespace qel::video;
using qel::video::test::GLTest;
using qel::video::test::LogCapture;

// Serves the failure messages only. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when a reason is added; the empty text after it covers a value
// outside the enumeration.
const char* reasonText(UniformMiss::Reason reason) {
    switch (reason) {
        case UniformMiss::Reason::kOptimisedOut:
            return "optimised out";
        case UniformMiss::Reason::kMisspelt:
            return "misspelt";
        case UniformMiss::Reason::kWrongKind:
            return "of another kind";
    }
    return "";
}

// The builds of one source: its programs' variants and their leaner forms.
struct Builds {
    // Owns the programs. Each sits in its own heap object, so references from add() and the form
    // pointers taken through them stay valid when the vector grows.
    std::vector<std::unique_ptr<GLProgram>> programs;
    // Borrowed pointers, never deleted here, to be used only while the programs above live. An
    // entry may be null; the check turns that into a test failure.
    std::vector<const GLProgram*> forms;

    // Returns the concrete type rather than GLProgram, so a family can go straight on to ask for
    // the program's forms. The downcast holds because the last element was made as a Program one
    // line before.
    template <typename Program, typename... Args>
    Program& add(Args&&... args) {
        programs.push_back(std::make_unique<Program>(std::forward<Args>(args)...));
        return static_cast<Program&>(*programs.back());
    }
    void addForm(const ProgramForm& form) { forms.push_back(form.program()); }
};

// The function receives an empty Builds and must add at least one program, because the test reads
// the front one's table at the end.
struct Family {
    const char* name;
    std::function<void(Builds&)> build;
};

using UniformTableTest = GLTest;

// Every table name of every program is in its linked shaders: a program lacks
// none but those its table keeps for some forms of the source, a leaner form
// drops some on purpose but has no misspelt or mistyped one, and every name is
// used by some build of the source.
TEST_F(UniformTableTest, EveryTableNameResolvesInItsPrograms) {
    const std::vector<MakeupLayer> oneLayer = {{1, 0}};
    // Lips cut the open mouth out with the region mask.
    const std::vector<MakeupLayer> allLayers(GPUMakeupComponent::kMaxLayers, {15, 1});
    const Family families[] = {
        {"mix all",
         [](Builds& b) {
             auto& p = b.add<GPUBeautyMixAllProgram>();
             // A form that is null is pushed all the same: skipping it would hide a form that
             // failed to build, while the null pointer fails the check.
             for (size_t i = 0; i < GPUBeautyMixAllProgram::kForms; ++i) {
                 const ProgramForm* form = p.form(i);
                 b.forms.push_back(form != nullptr ? form->program() : nullptr);
             }
         }},
        {"colour table", [](Builds& b) { b.add<GPUBeautyColourTableProgram>(); }},
        {"soften 1", [](Builds& b) { b.add<GPUBeautySoften1Program>(); }},
        {"soften 2",
         [](Builds& b) {
             b.add<GPUBeautySoften2Program>(false);
             b.add<GPUBeautySoften2Program>(true);
         }},
        {"edge soften",
         [](Builds& b) {
             b.add<GPUBeautyEdgeSoftenProgram>(false);
             b.add<GPUBeautyEdgeSoftenProgram>(true);
             // A third build, chosen by the argument's type instead of by a bool value.
             b.add<GPUBeautyEdgeSoftenProgram>(GPUBeautyEdgeSoftenProgram::TexelKernel{});
         }},
        {"mean blur", [](Builds& b) { b.add<GPUMeanBlurProgram>(); }},
        {"bilateral",
         [](Builds& b) {
             b.add<GPUBilateralProgram>(false);
             b.add<GPUBilateralProgram>(true);
         }},
        {"lowlight",
         [](Builds& b) {
             b.add<GPULowlightEnhanceProgram>(false);
             b.add<GPULowlightEnhanceProgram>(true);
         }},
        {"sharpen",
         [](Builds& b) {
             b.add<GPUSharpenProgram>(false);
             b.add<GPUSharpenProgram>(true);
         }},
        {"colour enhance",
         [](Builds& b) {
             auto& p = b.add<GPUColorEnhanceProgram>();
             b.addForm(p.wholeTexelsForm());
             b.addForm(p.tableForm());
         }},
        {"filter",
         [](Builds& b) {
             // Two tables give two programs and two forms, each form checked beside the program it
             // came from.
             for (const auto table : {GPUFilterProgram::Table::kVolume, GPUFilterProgram::Table::kLinearLightTiles}) {
                 b.addForm(b.add<GPUFilterProgram>(table).wholeTexelsForm());
             }
         }},
        {"yuv convert", [](Builds& b) { b.addForm(b.add<YUVConvertProgram>().wholeTexelsForm()); }},
        {"base render", [](Builds& b) { b.add<BaseRenderProgram>(); }},
        {"draw point", [](Builds& b) { b.add<GPUDrawPointProgram>(); }},
        {"face mask", [](Builds& b) { b.add<GPUMaskProgram>(); }},
        {"makeup mask", [](Builds& b) { b.add<GPUGenMakeupMaskProgram>(); }},
        {"face shape", [](Builds& b) { b.add<GPUFaceShapeProgram>(); }},
        {"remap",
         [](Builds& b) {
             using V = GPURemapProgram::Variant;
             for (const V v : {V::kMap, V::kFineEntries, V::kCopy, V::kZeroMotion}) b.add<GPURemapProgram>(v);
         }},
        {"makeup component",
         [&](Builds& b) {
             // The spans view vectors captured by reference. Those are locals of the test and
             // outlive each Builds, so the families must run inside the test body.
             b.add<GPUMakeupComponent>(std::span<const MakeupLayer>(oneLayer));
             b.add<GPUMakeupComponent>(std::span<const MakeupLayer>(allLayers));
         }},
        {"gaussian blur", [](Builds& b) { b.add<GPUGaussianBlurHighProgram>(); }},
        {"hdr texture", [](Builds& b) { b.add<HdrTexConvertProgram>(); }},
        {"sdr texture", [](Builds& b) { b.add<SdrTexConvertProgram>(); }},
        {"hdr yuv", [](Builds& b) { b.add<HdrYUVConvertProgram>(); }},
        {"sdr yuv", [](Builds& b) { b.add<SdrYUVConvertProgram>(); }},
        {"deband", [](Builds& b) { b.add<SdrToHdrDebandProgram>(); }},
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        // Made anew for each family, so one family's programs are gone before the next family
        // builds its own.
        Builds builds;
        family.build(builds);
        // Shared by all builds of the family: if one variant lacks name a and the other lacks name
        // b, the set still ends up holding both.
        std::set<std::string> used;
        // A failed ASSERT leaves only this lambda, so a build that is null or did not link is
        // reported and the remaining builds are still checked.
        auto check = [&](const GLProgram* p, bool form) {
            ASSERT_NE(p, nullptr);
            ASSERT_NE(p->program, 0u);
            std::set<std::string> lacked;
            for (const UniformMiss& miss : p->uniformMisses()) {
                lacked.insert(miss.name);
                // A miss carries the name but not the table's flags, so the entry is looked up
                // again to learn whether it is meant for some forms only.
                const UniformSpec& spec = p->uniformTable()[static_cast<size_t>(p->uniformIndex(miss.name))];
                // Both halves are needed. An optimised-out name passes in a leaner form or where
                // the table marks it; a misspelt or mistyped one fails even there.
                const bool dropped = miss.reason == UniformMiss::Reason::kOptimisedOut && (form || spec.someForms);
                EXPECT_TRUE(dropped) << miss.name << " is " << reasonText(miss.reason);
            }
            for (const UniformSpec& spec : p->uniformTable()) {
                if (lacked.count(spec.name) == 0) used.insert(spec.name);
            }
        };
        for (const auto& p : builds.programs) check(p.get(), false);
        for (const GLProgram* f : builds.forms) check(f, true);
        // Only the first program's table is walked, so builds put in one family should share their
        // table: a name found only in a later one's table is not looked for here.
        for (const UniformSpec& spec : builds.programs.front()->uniformTable()) {
            EXPECT_EQ(used.count(spec.name), 1u) << spec.name << " is used by no build";
        }
    }
}

// The fragment shader declares both uniforms but reads only colour, so the linker is free to drop
// declaredOnly from the active ones.
const char kPartlyUsedFragment[] = R"(#version 130
uniform vec4 colour;
uniform float declaredOnly;
out vec4 fragColour;
void main() { fragColour = colour; }
)";

// The miss the check above fails on: each name the linked program lacks is
// told apart, logged once however often the program is built, and never
// uploaded.
TEST_F(UniformTableTest, LackedNamesAreToldApartAndLoggedOnce) {
    // The first three entries are wrong in a different way each, and the last is right. Having
    // colour twice shows that the kind is judged per entry, not per name.
    const UniformTable table = {{"colour", UniformKind::kFloat},
                                {"declaredOnly", UniformKind::kFloat},
                                {"colourr", UniformKind::kVec4},
                                {"colour", UniformKind::kVec4}};
    // Capturing starts before either build, so lines from both programs are counted.
    LogCapture log(true);
    GLProgram first(kSharedVertexShader, kPartlyUsedFragment, table);
    // The same sources and table again: logging per build would bring each count below to 2.
    GLProgram second(kSharedVertexShader, kPartlyUsedFragment, table);
    ASSERT_NE(first.program, 0u);
    struct Expected {
        const char* name;
        UniformMiss::Reason reason;
        const char* line;
    };
    // In table order, since the misses are compared by index. The quotes belong to the searched
    // text and keep "colour" from matching the line about "colourr".
    const Expected expected[] = {
        {"colour", UniformMiss::Reason::kWrongKind, "\"colour\" has another type in the shader than in the table"},
        {"declaredOnly", UniformMiss::Reason::kOptimisedOut, "\"declaredOnly\" is optimised out"},
        {"colourr", UniformMiss::Reason::kMisspelt, "\"colourr\" is misspelt"},
    };
    ASSERT_EQ(first.uniformMisses().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(first.uniformMisses()[i].name, expected[i].name);
        EXPECT_EQ(first.uniformMisses()[i].reason, expected[i].reason);
        EXPECT_EQ(log.count(expected[i].line), 1u);
    }
    // A leaner form drops names on purpose: only the misspelt one is logged.
    LogCapture formLog(true);
    // The last argument marks a leaner form. The name declaredOnly stands only in the shader's
    // trailing comment, and notThere nowhere in the fragment text, which is what separates a
    // dropped name from a misspelt one here.
    GLProgram form(kSharedVertexShader,
                   "#version 130\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"
                   "// colour declaredOnly\n",
                   UniformTable{{"declaredOnly", UniformKind::kFloat}, {"notThere", UniformKind::kFloat}}, true);
    // Searches for the quoted name alone, so a line giving whatever reason would fail.
    EXPECT_FALSE(formLog.contains("\"declaredOnly\""));
    EXPECT_TRUE(formLog.contains("\"notThere\" is misspelt"));
}

}  // namespace
