#pragma once

#include "core/layer.h"

namespace ZAI_NS {

namespace core {

// Deals the channels of input 0 out to its outputs in equal runs.
class Split : public Layer {
public:
    Split(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;
};

}  // namespace core

namespace simd {
class Split : public core::Split {
public:
    using core::Split::Split;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};
}  // namespace simd

}  // namespace ZAI_NS
