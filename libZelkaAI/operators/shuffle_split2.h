#pragma once

#include <cstdint>

#include "core/layer.h"

namespace ZAI_NS {

namespace core {

// Concat of two inputs on channels, Shuffle and a two-way Split in one pass.
class ShuffleSplit2 : public Layer {
public:
    ShuffleSplit2(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;

    // The fused kernel computes groups 2 and groups = c (channels of each
    // input) for an even c; the graph pass fuses nothing else.
    static bool computes(int32_t groups, int32_t channels);

    int32_t groups = 1;
};

}  // namespace core

namespace simd {
class ShuffleSplit2 : public core::ShuffleSplit2 {
public:
    using core::ShuffleSplit2::ShuffleSplit2;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};
}  // namespace simd

}  // namespace ZAI_NS
