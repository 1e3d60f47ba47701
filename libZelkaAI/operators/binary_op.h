#pragma once

#include <cstdint>

#include "core/layer.h"
#include "impl_x86/binary/binary_kernels.h"

namespace ZAI_NS {

namespace core {

// a op b element by element (BinaryOpKind), with broadcasting of smaller
// extents; constant operands of the record are appended to the inputs.
class BinaryOp : public Layer {
public:
    BinaryOp(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    // Output (a.n, max h, max w, max c); refuses pairs no kernel computes.
    bool reshape() override;
    bool prepare(RunEnv* env) override;

    int32_t kind = 0;      // BinaryOpKind
    int32_t fuseRelu = 0;  // 1: the layer's own ReLU on Add and Sub
};

}  // namespace core

namespace ref {

class BinaryOp : public core::BinaryOp {
public:
    using core::BinaryOp::BinaryOp;
    bool forward(core::RunEnv* env) override;

protected:
    // Provides the fp32 buffers and fills the kernel record.
    bool fp32Args(BinaryArgs& args);
};

}  // namespace ref

namespace simd {

class BinaryOp : public ref::BinaryOp {
public:
    using ref::BinaryOp::BinaryOp;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};

}  // namespace simd

}  // namespace ZAI_NS
