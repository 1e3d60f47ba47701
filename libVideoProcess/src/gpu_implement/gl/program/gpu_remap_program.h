#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "gpu_implement/gl/base/gl_program.h"
#include "gpu_implement/gl/base/texture_base.h"
#include "gpu_implement/gl/program/gpu_face_shape_program.h"

namespace qel::video {

// Draws the frame into the bound framebuffer through a motion map or as a
// plain copy; both crop kEdgeCrop off every edge, so the picture is enlarged
// 1 / (1 - 2 kEdgeCrop) times about its centre.
class GPURemapProgram : public GLProgram {
public:
    static constexpr float kEdgeCrop = 0.03f;
    static constexpr char kInputTexture[] = "inputTex";
    static constexpr char kMapTexture[] = "mapTex";

    // kMap copies or applies the map (by setInputTex / setInputAndMapTex),
    // kFineEntries also adds the entries of setFineEntries, kCopy only copies
    // (setInputAndMapTex's map unused):
    // a renderer that runs both sides of a branch pays for the map's lookup
    // even when it copies. kZeroMotion applies the map's one texel of
    // setZeroTexel to every pixel, as the map does where it holds no displacement.
    enum class Variant { kMap, kFineEntries, kCopy, kZeroMotion };

    static constexpr int kMaxFineEntries = GPUFaceShapeProgram::kMaxFineEntries;
    enum : int {
        kWorld,
        kEdgeCropUniform,
        kInput,
        kWidth,
        kHeight,
        kMode,
        kMap,
        kZeroTexel,
        kFineCount,
        kFineCoord,
        kFineRatio,
        kFineFactor,
        kFineScale,
        kFinePupil,
        kFineDir,
        kFineReach2,
        kFineBox,
    };
    // The map's uniforms are the variants' but the copy's, the zero texel the
    // zero-motion one's and the entries the fine one's.
    static constexpr UniformSpec kUniforms[] = {
        {"World", UniformKind::kMat4},
        {"edgeCrop", UniformKind::kFloat},
        {kInputTexture, UniformKind::kSampler},
        {"uWidth", UniformKind::kInt, 1, kSomeForms},
        {"uHeight", UniformKind::kInt, 1, kSomeForms},
        {"mode", UniformKind::kInt, 1, kSomeForms},
        {kMapTexture, UniformKind::kSampler, 1, kSomeForms},
        {"zeroTexel", UniformKind::kVec2, 1, kSomeForms},
        {"fineCount", UniformKind::kInt, 1, kSomeForms},
        {"fineCoord", UniformKind::kVec2, kMaxFineEntries, kSomeForms},
        {"fineRatio", UniformKind::kVec2, kMaxFineEntries, kSomeForms},
        {"fineFactor", UniformKind::kVec3, kMaxFineEntries, kSomeForms},
        {"fineScale", UniformKind::kFloat, kMaxFineEntries, kSomeForms},
        {"finePupil", UniformKind::kFloat, kMaxFineEntries, kSomeForms},
        {"fineDir", UniformKind::kVec2, kMaxFineEntries, kSomeForms},
        {"fineReach2", UniformKind::kFloat, kMaxFineEntries, kSomeForms},
        {"fineBox", UniformKind::kVec4, 1, kSomeForms},
    };
    explicit GPURemapProgram(Variant variant = Variant::kMap);

    // The frame size in pixels: the map's displacements are divided by it.
    void setSize(int width, int height);
    void setInputAndMapTex(const std::shared_ptr<TextureBase>& input, const std::shared_ptr<TextureBase>& map);
    // Entries added to the map's displacement at every pixel (map mode only);
    // at most kMaxFineEntries, all those of the face-shape program, are used.
    void setFineEntries(const std::vector<GPUFaceShapeProgram::FineEntry>& entries);
    // The input-pixel box (x0, y0, x1, y1) outside which an entry moves nothing.
    static std::array<float, 4> reachBox(const GPUFaceShapeProgram::FineEntry& e);
    // The entries in groups whose boxes stay apart, so each group's rectangle can be drawn with its own entries: one
    // per eye rather than one rectangle over both eyes and their 4 entries.
    static std::vector<std::vector<GPUFaceShapeProgram::FineEntry>> fineGroups(
        const std::vector<GPUFaceShapeProgram::FineEntry>& entries);
    // The output pixels (x, y, width, height) the last entries can move, for
    // a scissored draw; none without entries.
    std::optional<std::array<int, 4>> fineRect() const;
    // The output pixels (x, y, width, height) that show the input-pixel box
    // (x0, y0, x1, y1) of a width x height frame, one more around; none when
    // the box holds no pixel of the frame.
    static std::optional<std::array<int, 4>> outputRect(const std::array<float, 4>& box, int width, int height);
    void setInputTex(const std::shared_ptr<TextureBase>& input);
    void setZeroTexel(int x, int y);
    void draw() override;

    int width = 0;
    int height = 0;

private:
    bool fine_ = false;
    // The input-pixel box (x0, y0, x1, y1) the last entries reach, if any.
    std::optional<std::array<float, 4>> fineBox_;
};

}  // namespace qel::video
