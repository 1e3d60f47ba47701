#pragma once

#include <array>
#include <memory>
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

    // With fineEntries, the variant that adds the entries of setFineEntries.
    explicit GPURemapProgram(bool fineEntries = false);

    // The frame size in pixels: the map's displacements are divided by it.
    void setSize(int width, int height);
    void setInputAndMapTex(const std::shared_ptr<TextureBase>& input, const std::shared_ptr<TextureBase>& map);
    // Entries added to the map's displacement at every pixel (map mode only);
    // at most kMaxFineEntries, those of one face, are used.
    static constexpr int kMaxFineEntries = 4;
    void setFineEntries(const std::vector<GPUFaceShapeProgram::FineEntry>& entries);
    // Per face, the output pixels (x, y, width, height) the last entries can
    // move, for scissored draws; none without entries.
    std::vector<std::array<int, 4>> fineRects() const;
    void setInputTex(const std::shared_ptr<TextureBase>& input);
    void draw() override;

    int width = 0;
    int height = 0;

private:
    bool fine_ = false;
    // Per face: the input-pixel box (x0, y0, x1, y1) its entries reach.
    std::vector<std::array<float, 4>> fineBoxes_;
};

}  // namespace qel::video
