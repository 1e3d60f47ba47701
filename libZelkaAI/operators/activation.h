#pragma once

#include <cstdint>

#include "core/graph_rewrites.h"
#include "core/layer.h"
#include "impl_x86/activation/activation_kernels.h"

namespace ZAI_NS {

namespace core {

// One ActivationKind applied element by element; runs in place when its
// input and output are one tensor, and then registers as an in-place follower
// of that tensor's producer, which may apply it while storing.
class Activation : public Layer, public ActivationRewrite {
public:
    Activation(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;

    bool inPlace() const;
    // The kernels' view of the fields; rows/channels from input 0.
    ActivationParams params() const;
    void runAsSwish(bool hard) override;

    int32_t kind = 0;
    float boundedReluMax = 0.0f;
    float leakySlope = 0.0f;
    float clipMin = 0.0f;
    float clipMax = 0.0f;
    float hardSigmoidAlpha = 0.0f;
    float hardSigmoidBeta = 0.0f;
    Tensor* slopes = nullptr;  // borrowed from the weight map
};

}  // namespace core

namespace simd {

class Activation : public core::Activation {
public:
    using core::Activation::Activation;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;

protected:
    // Buffers provided and the record taken; false when the layer cannot run.
    bool begin(const float*& in, float*& out, size_t& n, ActivationParams& p);
};

}  // namespace simd

namespace x86 {

// Sends Sigmoid and Swish to the dedicated sigmoid kernels.
class Activation : public simd::Activation {
public:
    using simd::Activation::Activation;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};

}  // namespace x86

}  // namespace ZAI_NS
