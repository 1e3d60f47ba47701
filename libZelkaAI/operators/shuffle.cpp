/*
 * Reorders the channels of one image by group. reshape() validates the group count and batch size,
 * then leaves the output shape to the base class; forward() hands both buffers to the x86 kernel.
 * The layer also answers whether its group count suits the fused shuffle-and-split layer.
 */
#include "operators/shuffle.h"

#include "impl_x86/shuffle/shuffle_kernels.h"
#include "operators/operator_support.h"
#include "operators/shuffle_split2.h"

namespace ZAI_NS {

namespace core {

// Defers to ShuffleSplit2 so that the answer cannot drift from what the fused layer accepts;
// channels is the count of each input, not of their concatenation.
bool Shuffle::fusedSplitComputes(int32_t channels) const { return ShuffleSplit2::computes(groups, channels); }

Shuffle::Shuffle(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, -1, 1, true);
    groups = desc.params[0];
}

bool Shuffle::reshape() {
    if (!hasTensors(*this, 1, 1)) {
        logRefused(*this, "needs an input and an output");
        return false;
    }
    if (groups < 1) {
        logRefused(*this, "group count below 1");
        return false;
    }
    if (inputs[0]->n > 1) {
        logRefused(*this, "shuffle computes one image");
        return false;
    }
    return Layer::reshape();
}

bool Shuffle::prepare(RunEnv* env) { return prepareChecked(*this, env); }

}  // namespace core

namespace simd {

Layer* Shuffle::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Shuffle(*desc, blobs, weightMap);
}

bool Shuffle::forward(core::RunEnv*) {
    if (!hasTensors(*this, 1, 1) || groups < 1) return false;
    Tensor& in = *inputs[0];
    Tensor& out = *outputs[0];
    const float* src = in.fp32Data(0);
    float* dst = out.fp32Data(0);
    if (src == nullptr || dst == nullptr) return false;
    // The pixel count is multiplied in 64 bits, so a large height times width does not wrap at 32.
    x86::shuffleChannels(src, static_cast<int32_t>(in.c), dst, static_cast<int32_t>(out.c), groups,
                         static_cast<int64_t>(out.h) * out.w);
    return true;
}

}  // namespace simd

}  // namespace ZAI_NS
