#include "operators/concat.h"

#include <vector>

#include "core/cpu_info.h"
#include "core/run_env.h"
#include "impl_x86/concat/concat_kernels.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace {

// Each input's data in plain layout; false when one cannot be had.
bool gatherInputs(Layer& layer, std::vector<ConcatInput>& list) {
    list.clear();
    for (Tensor* t : layer.inputs) {
        if (t == nullptr) return false;
        const float* data = t->fp32Data(0);
        if (data == nullptr) return false;
        list.push_back({data, static_cast<int32_t>(t->w), static_cast<int32_t>(t->c)});
    }
    return !list.empty();
}

}  // namespace

namespace core {

Concat::Concat(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, -1, 1, true);
    axis = desc.params[0];
    if (axis < 2) axis = 3;
}

bool Concat::reshape() {
    if (!hasTensors(*this, 1, 1) || inputs.size() > 8) {
        logRefused(*this, "needs one to eight inputs and an output");
        return false;
    }
    for (const Tensor* t : inputs)
        if (t == nullptr) return false;
    if (axis != 2 && axis != 3) {
        logRefused(*this, "axis must be 2 (width) or 3 (channels)");
        return false;
    }
    const Tensor& first = *inputs[0];
    if (first.n > 1) {
        logRefused(*this, "concat joins one image");
        return false;
    }
    uint32_t joined = 0;
    for (const Tensor* t : inputs) {
        const bool agrees = t->n == first.n && t->h == first.h && (axis == 3 ? t->w == first.w : t->c == first.c);
        if (!agrees) {
            logRefused(*this, "inputs differ off the axis");
            return false;
        }
        joined += axis == 3 ? t->c : t->w;
    }
    Tensor& out = *outputs[0];
    const uint32_t layout = first.layout;
    if (axis == 3)
        out.setShape(first.n, first.h, first.w, joined);
    else
        out.setShape(first.n, first.h, joined, first.c);
    out.layout = layout;
    return true;
}

bool Concat::prepare(RunEnv* env) { return prepareChecked(*this, env); }

}  // namespace core

namespace ref {

bool Concat::forward(core::RunEnv*) {
    if (dataMode != 0 || !hasTensors(*this, 1, 1)) return false;
    std::vector<ConcatInput> list;
    if (!gatherInputs(*this, list)) return false;
    float* out = outputs[0]->fp32Data(0);
    if (out == nullptr) return false;
    return concatKernelRef(list, out, static_cast<int32_t>(outputs[0]->h), static_cast<int32_t>(outputs[0]->w), axis);
}

}  // namespace ref

namespace simd {

bool Concat::forward(core::RunEnv* env) {
    if (dataMode != 0) return ref::Concat::forward(env);
    if (!hasTensors(*this, 1, 1)) return false;
    std::vector<ConcatInput> list;
    if (!gatherInputs(*this, list)) return false;
    float* out = outputs[0]->fp32Data(0);
    if (out == nullptr) return false;
    // Axes other than 2 and 3 are refused by reshape; never copy for them.
    if (axis != 2 && axis != 3) return false;
    const int32_t h = static_cast<int32_t>(outputs[0]->h), w = static_cast<int32_t>(outputs[0]->w);
    const bool fp16 = env != nullptr && env->fp16Mode != 0;
    if (!fp16 && hasAvx()) return x86::concatKernelAvx(list, out, h, w, axis);
    return x86::concatKernelSse(list, out, h, w, axis);
}

}  // namespace simd

namespace x86 {

Layer* Concat::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Concat(*desc, blobs, weightMap);
}

bool Concat::forward(core::RunEnv* env) {
    if (axis == 3 && inputs.size() == 3 && hasTensors(*this, 3, 1) && inputs[0]->c == 8 && inputs[1]->c == 2 &&
        inputs[2]->c == 2) {
        std::vector<ConcatInput> list;
        if (!gatherInputs(*this, list)) return false;
        float* out = outputs[0]->fp32Data(0);
        if (out == nullptr) return false;
        return concatChannels8x2x2(list, out, static_cast<int64_t>(outputs[0]->h) * outputs[0]->w);
    }
    return simd::Concat::forward(env);
}

}  // namespace x86

}  // namespace ZAI_NS
