#pragma once

#include <cstdint>

#include "core/layer.h"

namespace ZAI_NS {

namespace core {

// Joins its inputs along the channel (3) or width (2) axis.
class Concat : public Layer {
public:
    Concat(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;

    int32_t axis = 0;
};

}  // namespace core

namespace ref {
class Concat : public core::Concat {
public:
    using core::Concat::Concat;
    bool forward(core::RunEnv* env) override;
};
}  // namespace ref

namespace simd {
class Concat : public ref::Concat {
public:
    using ref::Concat::Concat;
    bool forward(core::RunEnv* env) override;
};
}  // namespace simd

namespace x86 {
// Takes the 8 + 2 + 2 channel join itself.
class Concat : public simd::Concat {
public:
    using simd::Concat::Concat;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};
}  // namespace x86

}  // namespace ZAI_NS
