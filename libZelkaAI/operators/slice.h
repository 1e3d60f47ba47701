#pragma once

#include <cstdint>

#include "core/layer.h"

namespace ZAI_NS {

// One axis of a slice; start -1 marks an unsliced axis.
struct SliceAxis {
    int32_t start = -1;
    int32_t end = -1;
    int32_t step = 1;
};

namespace core {

// Strided sub-block of the height, width and channel axes.
class Slice : public Layer {
public:
    Slice(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;

    SliceAxis axes[4];  // N (unused), H, W, C
};

}  // namespace core

namespace simd {
class Slice : public core::Slice {
public:
    using core::Slice::Slice;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};
}  // namespace simd

}  // namespace ZAI_NS
