#pragma once
// Depthwise and grouped convolution: the convolution layer's geometry plus a
// group count. Each forward call picks one kernel: the register-tiled 3x3
// kernels first (depthwise layers only), then the AVX2+FMA or SSE table
// (impl_x86/depthwise/depthwise_selection.h).

#include <cstdint>

#include "operators/conv.h"

namespace ZAI_NS {

namespace core {

class DepthwiseConv : public Conv {
public:
    DepthwiseConv(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    // Input channels of one group; -1 (never a match) when the group count
    // does not divide inC.
    int32_t weightInputChannels(int32_t inC) const override;

    // The record is computable and the output carries the shape reshape gives.
    bool ready() const;

    int32_t group = 1;
};

}  // namespace core

namespace simd {

// The AVX2+FMA table when the processor has AVX2 and FMA and the environment
// is not in 16-bit mode, else the SSE table.
class DepthwiseConv : public core::DepthwiseConv {
public:
    using core::DepthwiseConv::DepthwiseConv;
    bool forward(RunEnv* env) override;
};

}  // namespace simd

namespace x86 {

class DepthwiseConv : public simd::DepthwiseConv {
public:
    using simd::DepthwiseConv::DepthwiseConv;
    // Null for a negative group count or one that does not divide the
    // weight's output channels.
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    // core::RunEnv spelled out: x86::RunEnv (core/x86_run_env.h) is another type.
    bool forward(core::RunEnv* env) override;
};

}  // namespace x86

}  // namespace ZAI_NS
