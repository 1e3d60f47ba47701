#pragma once

#include <cstdint>

#include "core/layer.h"

namespace ZAI_NS {

namespace core {

// New dims over the input's storage: the output borrows the input's fp32
// buffer, nothing is copied.
class Reshape : public Layer {
public:
    Reshape(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;
    bool forward(core::RunEnv* env) override;

    int32_t targetDims[4] = {1, 1, 1, 1};  // a value below 1 is inferred
};

}  // namespace core

namespace ref {
class Reshape : public core::Reshape {
public:
    using core::Reshape::Reshape;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
};
}  // namespace ref

}  // namespace ZAI_NS
