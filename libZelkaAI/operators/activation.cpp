/*
 * Applies one activation function, selected by a kind number, to a tensor element by element. The
 * constructor reads the parameters and links the layer into the graph, reshape validates the
 * tensors, and begin gathers buffers and parameters for forward, which picks a kernel by CPU
 * support. An in-place layer whose `applied` flag is set skips one forward call, because its
 * result is already in the tensor. The simd class serves all kinds through general kernels, and
 * the x86 class diverts two of them to dedicated ones.
 */
#include "operators/activation.h"

#include <algorithm>

#include "core/cpu_info.h"
#include "core/run_env.h"
#include "impl_x86/activation/activation_scalar.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace core {

namespace {
constexpr int32_t kKindSwish = 7;
constexpr int32_t kKindHardSwish = 9;
}  // namespace

// Switches kind and type name together. Kernels see the change at the next params() call; the
// float parameters stay as they were read.
void Activation::runAsSwish(bool hard) {
    kind = hard ? kKindHardSwish : kKindSwish;
    type = hard ? "HardSwish" : "Swish";
}

Activation::Activation(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    kind = desc.params[0];
    // The record carries two floats whose meaning depends on kind, so each is copied to every
    // field that might need it. A leaky slope of 0.1 therefore also lands in clipMin, and the
    // fields that do not belong to the kind hold meaningless values.
    const float p16 = desc.floatParam(16);
    const float p17 = desc.floatParam(17);
    boundedReluMax = p16;
    leakySlope = p16;
    clipMin = p16;
    hardSigmoidAlpha = p16;
    clipMax = p17;
    hardSigmoidBeta = p17;
    init(desc, blobs, weightMap, -1, 1, false);
    if (!inputs.empty() && !outputs.empty() && inputs[0] != nullptr) {
        Tensor* in = inputs[0];
        if (in == outputs[0]) {
            // In place: the producer may apply this layer while it stores.
            // Without a producer (a network input) the layer always runs itself.
            if (Layer* producer = in->producer) {
                auto& list = producer->followers;
                // The search keeps the layer from being listed twice with the same producer.
                if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
            }
        } else {
            // With a separate output this is an ordinary graph node: a consumer of its input and
            // the producer of its output.
            in->consumers.push_back(this);
            if (outputs[0] != nullptr) outputs[0]->producer = this;
        }
    }
    if (!weights.empty()) slopes = weights[0];
}

bool Activation::inPlace() const {
    return !inputs.empty() && !outputs.empty() && inputs[0] != nullptr && inputs[0] == outputs[0];
}

bool Activation::reshape() {
    if (!hasTensors(*this, 1, 1)) {
        logRefused(*this, "needs an input and an output");
        return false;
    }
    Layer::reshape();
    // More slopes than channels are accepted; fewer would make a kernel read past the end.
    if (kind == kActPRelu && (slopes == nullptr || elementCount(*slopes) < inputs[0]->c)) {
        logRefused(*this, "PRelu needs one slope per channel");
        return false;
    }
    return true;
}

bool Activation::prepare(RunEnv* env) { return prepareChecked(*this, env); }

// Flattens input 0 to rows of channels: a 1x4x5x8 tensor gives 20 rows of 8. The slopes pointer is
// not filled in here; begin adds it for PRelu.
ActivationParams Activation::params() const {
    ActivationParams p;
    p.kind = kind;
    p.boundedReluMax = boundedReluMax;
    p.leakySlope = leakySlope;
    p.clipMin = clipMin;
    p.clipMax = clipMax;
    p.hardSigmoidAlpha = hardSigmoidAlpha;
    p.hardSigmoidBeta = hardSigmoidBeta;
    if (!inputs.empty() && inputs[0] != nullptr) {
        const Tensor& in = *inputs[0];
        p.rows = static_cast<int32_t>(in.n * in.h * in.w);
        p.channels = static_cast<int32_t>(in.c);
    }
    return p;
}

}  // namespace core

namespace simd {

Layer* Activation::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Activation(*desc, blobs, weightMap);
}

// The references in, out and n are assigned only on success, while p may already be filled when
// this returns false.
bool Activation::begin(const float*& in, float*& out, size_t& n, ActivationParams& p) {
    if (!hasTensors(*this, 1, 1)) return false;
    float* src = provideFp32(*inputs[0]);
    float* dst = provideFp32(*outputs[0]);
    if (src == nullptr || dst == nullptr) return false;
    p = params();
    // PRelu is described by rows * channels as well as n, so an output that cannot hold that many
    // elements is refused. Other kinds just run over the smaller of the two counts.
    if (kind == kActPRelu) {
        // Without slopes there is nothing sound to compute.
        if (slopes == nullptr || elementCount(*slopes) < static_cast<uint64_t>(std::max(p.channels, 0))) return false;
        p.slopes = provideFp32(*slopes);
        if (p.slopes == nullptr) return false;
        // A separate output smaller than the input is only written as far as it goes.
        if (static_cast<uint64_t>(p.rows) * p.channels > elementCount(*outputs[0])) return false;
    }
    in = src;
    out = dst;
    // An output smaller than the input is written as far as it goes.
    n = static_cast<size_t>(std::min(elementCount(*inputs[0]), elementCount(*outputs[0])));
    return true;
}

bool Activation::forward(core::RunEnv* env) {
    // Clearing the flag as it is used makes the skip last for one call; the next run computes
    // again unless the flag is set anew.
    if (inPlace() && applied) {
        applied = 0;
        return true;
    }
    const float* in = nullptr;
    float* out = nullptr;
    size_t n = 0;
    ActivationParams p;
    if (!begin(in, out, n, p)) return false;
    // A nonzero fp16Mode keeps the SSE kernel even where AVX2 and FMA are available.
    const bool fp16 = env != nullptr && env->fp16Mode != 0;
    if (!fp16 && hasAvx2Fma()) return x86::activationKernelAvx2(p, in, out, n);
    return x86::activationKernelSse(p, in, out, n);
}

}  // namespace simd

namespace x86 {

Layer* Activation::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Activation(*desc, blobs, weightMap);
}

bool Activation::forward(core::RunEnv* env) {
    // Repeated from the base class because the sigmoid and swish path below never reaches the base
    // forward.
    if (inPlace() && applied) {
        applied = 0;
        return true;
    }
    if (kind != kActSigmoid && kind != kActSwish) return simd::Activation::forward(env);
    const float* in = nullptr;
    float* out = nullptr;
    size_t n = 0;
    ActivationParams p;
    if (!begin(in, out, n, p)) return false;
    // Widest instruction set first. Unlike the base forward, this choice does not consult
    // fp16Mode.
    if (hasAvx2Fma()) return sigmoidSwishKernelAvx2(p, in, out, n);
    if (hasAvx()) return sigmoidSwishKernelAvx(p, in, out, n);
    return sigmoidSwishKernelSse(p, in, out, n);
}

}  // namespace x86

}  // namespace ZAI_NS
