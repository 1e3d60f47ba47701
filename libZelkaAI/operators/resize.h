#pragma once

#include <cstdint>

#include "core/layer.h"

namespace ZAI_NS {

enum ResizeMode : int32_t { kResizeNearest = 0, kResizeBilinear = 1 };
enum ResizeCoordinateMode : int32_t { kResizeAsymmetric = 0, kResizeAlignCorners = 1, kResizeHalfPixel = 2 };

namespace core {

// Nearest or bilinear resampling of height and width.
class Resize : public Layer {
public:
    Resize(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;

    int32_t mode = 0;
    int32_t coordinateMode = 0;
    int32_t outputWidth = 0;   // 0: from the scale
    int32_t outputHeight = 0;  // 0: from the scale
    float widthScale = 1.0f;
    float heightScale = 1.0f;
};

}  // namespace core

namespace simd {
class Resize : public core::Resize {
public:
    using core::Resize::Resize;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};
}  // namespace simd

}  // namespace ZAI_NS
