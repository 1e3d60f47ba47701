#pragma once

#include "gpu_implement/gl/base/gl_program.h"
#include "face/face_mask_mesh.h"

namespace qel::video {

// Draws the face-region mask of up to two faces into the bound framebuffer:
// cleared to transparent black, face skin opaque black, brows, lips and plain
// eyes faint grey with zero alpha, eyes to brighten blue, eye pouches a green
// gradient, the open mouth purple. Each face is drawn with its own parts.
class GPUMaskProgram : public GLProgram {
public:
    enum : int { kColor, kIsPure };
    static constexpr UniformSpec kUniforms[] = {{"color", UniformKind::kVec4}, {"is_pure", UniformKind::kFloat}};

    GPUMaskProgram();
    ~GPUMaskProgram() override;

    void draw() override;

    // Set width, height and requestFlags, then mesh.updateLandmarks.
    FaceMaskMesh mesh;
};

}  // namespace qel::video
