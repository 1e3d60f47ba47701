/*
 * Divides one image's channels among several outputs of equal shape. reshape() sizes each output
 * from the input's channels and the number of outputs, and forward() gathers their buffers for a
 * single kernel call. Since the kernel gets one channel count and one pixel count for the whole
 * list, the outputs must keep the common shape reshape() gave them.
 */
#include "operators/split.h"

#include <vector>

#include "impl_x86/shuffle/shuffle_kernels.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace core {

Split::Split(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, 1, -1, true);
}

bool Split::reshape() {
    if (!hasTensors(*this, 1, 1)) {
        logRefused(*this, "needs an input and at least one output");
        return false;
    }
    const Tensor& in = *inputs[0];
    if (in.n > 1) {
        logRefused(*this, "split computes one image");
        return false;
    }
    // The check above ensures a nonzero divisor; 12 channels over 3 outputs give 4 each.
    const uint32_t c = in.c / static_cast<uint32_t>(outputs.size());
    for (Tensor* t : outputs) {
        if (t == nullptr) return false;
        t->setShape(in.n, in.h, in.w, c);
        t->layout = in.layout;
    }
    return true;
}

bool Split::prepare(RunEnv* env) { return prepareChecked(*this, env); }

}  // namespace core

namespace simd {

Layer* Split::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Split(*desc, blobs, weightMap);
}

bool Split::forward(core::RunEnv*) {
    if (!hasTensors(*this, 1, 1)) return false;
    const float* src = inputs[0]->fp32Data(0);
    if (src == nullptr) return false;
    std::vector<float*> outs;
    for (Tensor* t : outputs) {
        float* p = t != nullptr ? t->fp32Data(0) : nullptr;
        // Buffers are collected before the kernel runs, so one missing output fails the call with
        // nothing written.
        if (p == nullptr) return false;
        outs.push_back(p);
    }
    const Tensor& first = *outputs[0];
    x86::splitChannels(src, static_cast<int32_t>(inputs[0]->c), outs, static_cast<int32_t>(first.c),
                       static_cast<int64_t>(first.h) * first.w);
    return true;
}

}  // namespace simd

}  // namespace ZAI_NS
