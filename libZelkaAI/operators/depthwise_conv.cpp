#include "operators/depthwise_conv.h"

#include "core/cpu_info.h"
#include "core/run_env.h"
#include "operators/depthwise_kernel_forms.h"

namespace ZAI_NS {

namespace core {

DepthwiseConv::DepthwiseConv(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap)
    : Conv(desc, blobs, weightMap) {
    group = desc.params[10] == 0 ? 1 : desc.params[10];
}

int32_t DepthwiseConv::weightInputChannels(int32_t inC) const {
    if (group < 1 || inC % group != 0) return -1;
    return inC / group;
}

bool DepthwiseConv::ready() const {
    int32_t outH = 0, outW = 0;
    if (!valid() || !outputExtents(outH, outW)) return false;
    const Tensor& out = *outputs[0];
    if (out.h != uint32_t(outH) || out.w != uint32_t(outW) || out.c != weight->n || out.n < 1) return false;
    return group >= 1 && int32_t(out.c) % group == 0;
}

}  // namespace core

namespace simd {

bool DepthwiseConv::forward(RunEnv* env) {
    if (!ready()) {
        ZAI_PRINT("DepthwiseConv %s: layer cannot be computed\n", name.c_str());
        return false;
    }
    // Unlike the ordinary convolution, 16-bit mode is not refused: it takes
    // the SSE table.
    const bool avx2 = (env == nullptr || !env->fp16Mode) && hasAvx2Fma();
    return avx2 ? x86::selectDepthwiseKernelAvx2(*this) : x86::selectDepthwiseKernelSse(*this);
}

}  // namespace simd

namespace x86 {

Layer* DepthwiseConv::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    auto* layer = new DepthwiseConv(*desc, blobs, weightMap);
    const char* why = nullptr;
    if (layer->group < 1)
        why = "negative group count";
    else if (layer->weight != nullptr && layer->weight->n % uint32_t(layer->group) != 0)
        why = "group count does not divide the output channels";
    if (why != nullptr) {
        ZAI_PRINT("DepthwiseConv %s: %s (%d)\n", layer->name.c_str(), why, layer->group);
        delete layer;
        return nullptr;
    }
    return layer;
}

bool DepthwiseConv::forward(core::RunEnv* env) {
    if (!ready()) {
        ZAI_PRINT("DepthwiseConv %s: layer cannot be computed\n", name.c_str());
        return false;
    }
    if (group == int32_t(outputs[0]->c) && selectX86DepthwiseKernel(*this, env)) return true;
    return simd::DepthwiseConv::forward(env);
}

}  // namespace x86

}  // namespace ZAI_NS
