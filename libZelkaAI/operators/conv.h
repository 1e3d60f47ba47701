#pragma once
// The convolution layer: geometry read from the record, weight and bias
// tensors, output shape. Every convolution and depthwise kernel reads these
// fields; a kernel that fuses takes over the layer's first in-place follower
// (an Activation of kind Relu, BoundedRelu or LeakyRelu) and applies it in its
// own stores (operators/fused_activation.h).

#include <cstdint>

#include "core/graph_rewrites.h"
#include "core/layer.h"
#include "core/layer_desc.h"
#include "core/tensor_map.h"
#include "core/window_geometry.h"

namespace ZAI_NS {

namespace core {

class Conv : public Layer, public WindowGeometry {
public:
    Conv(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    // Output shape, FLOP count and tag; false on a record the kernels cannot
    // compute (see valid()), with the output left unshaped.
    bool reshape() override;
    // Layer::prepare; false (and a log line in the first build) when the
    // record is not valid().
    bool prepare(core::RunEnv* env) override;

    // Strides and dilations of at least 1, pads of at least 0, a weight whose
    // input channels match the input (times the group count for grouped
    // layers), a bias of at least outC floats and an output of at least 1x1.
    // reason, when given, receives what is wrong.
    bool valid(const char** reason = nullptr) const;

    // Input channels each weight covers: inC for an ordinary convolution.
    virtual int32_t weightInputChannels(int32_t inC) const { return inC; }

    // The window (kernelW, padLeft, strideW, dilationW, ...) is the WindowGeometry base.
    const WindowGeometry& window() const { return *this; }
    Tensor* weight = nullptr;  // weight map entry, not owned
    Tensor* bias = nullptr;    // second weight or the Net's zero tensor, not owned
    uint8_t fusedDequantize = 0;
    Tensor* quantParams[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

protected:
    // Output extents from the input and the geometry; false when the record
    // cannot give an output (bad stride, too small an input, no weight).
    bool outputExtents(int32_t& outH, int32_t& outW) const;
};

}  // namespace core

namespace simd {

// The SIMD forward: 16-bit mode refused, the one-output two-input shortcut,
// then the AVX2+FMA or SSE kernel selection (impl_x86/conv/conv_selection.h).
class Conv : public core::Conv {
public:
    using core::Conv::Conv;
    bool forward(core::RunEnv* env) override;
};

}  // namespace simd

namespace x86 {

// Offers the layer to the register-tiled kernels first, then the SIMD forward.
class Conv : public simd::Conv, public core::DequantizeFusion {
public:
    using simd::Conv::Conv;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
    void fuseDequantize() override { fusedDequantize = 1; }
};

}  // namespace x86

}  // namespace ZAI_NS
