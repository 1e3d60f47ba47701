#include "operators/conv.h"

#include <cstdint>
#include <cstdio>

#include "core/aligned_calloc.h"

#include "core/net.h"
#include "core/run_env.h"
#include "operators/conv_kernel_forms.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace core {

Conv::Conv(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, -1, 1, true);
    if (dataMode == 1 || dataMode == 2) {
        const int lists = dataMode == 2 ? 6 : 3;
        for (int i = 0; i < lists; ++i) {
            const int slot = dataMode == 2 ? (i < 3 ? 2 * i : 2 * (i - 3) + 1) : 2 * i;
            if (!quantLists[i].empty()) quantParams[slot] = quantLists[i].front();
        }
    }
    weight = weights.empty() ? nullptr : weights[0];
    if (weights.size() < 2) {
        Tensor& zero = (*weightMap)[Net::kZeroTensorName];
        zero.name = Net::kZeroTensorName;
        if (zero.count == 0) zero.setShape(1, 1, 1, 1024);
        bias = &zero;
    } else {
        bias = weights[1];
    }
    static_cast<WindowGeometry&>(*this) = windowGeometryOf(desc);
    if (!outputs.empty()) outputs[0]->planTag = desc.params[13];
}

bool Conv::outputExtents(int32_t& outH, int32_t& outW) const {
    if (inputs.empty() || outputs.empty() || inputs[0] == nullptr || outputs[0] == nullptr) return false;
    if (weight == nullptr || weight->n == 0) return false;
    if (strideW < 1 || strideH < 1 || kernelW < 1 || kernelH < 1) return false;
    if (padLeft < 0 || padRight < 0 || padTop < 0 || padBottom < 0) return false;
    const Tensor& in = *inputs[0];
    const int64_t h = (int64_t(in.h) + padTop + padBottom - int64_t(dilationH) * (kernelH - 1) - 1) / strideH + 1;
    const int64_t w = (int64_t(in.w) + padLeft + padRight - int64_t(dilationW) * (kernelW - 1) - 1) / strideW + 1;
    // A padded input smaller than the dilated kernel has no output.
    if (int64_t(in.h) + padTop + padBottom < int64_t(dilationH) * (kernelH - 1) + 1) return false;
    if (int64_t(in.w) + padLeft + padRight < int64_t(dilationW) * (kernelW - 1) + 1) return false;
    if (h < 1 || w < 1 || h > INT32_MAX || w > INT32_MAX) return false;
    if (!windowAxisFitsInt32(in.h, padTop, padBottom, kernelH, dilationH, strideH) ||
        !windowAxisFitsInt32(in.w, padLeft, padRight, kernelW, dilationW, strideW))
        return false;
    outH = static_cast<int32_t>(h);
    outW = static_cast<int32_t>(w);
    return true;
}

bool Conv::valid(const char** reason) const {
    int32_t outH = 0, outW = 0;
    const char* why = nullptr;
    if (!outputExtents(outH, outW)) {
        why = "geometry gives no output";
    } else if (weight->h != uint32_t(kernelH) || weight->w != uint32_t(kernelW) ||
               int64_t(weight->c) != weightInputChannels(int32_t(inputs[0]->c)) || inputs[0]->c == 0) {
        why = "weight does not match the kernel or the input channels";
    } else if (bias == nullptr || bias->count < weight->n) {
        why = "bias holds fewer values than output channels";
    } else if (!fitsElementCount(inputs[0]->n, uint64_t(outH), uint64_t(outW), weight->n)) {
        why = "output too large";
    }
    if (why == nullptr) return true;
    if (reason != nullptr) *reason = why;
    return false;
}

bool Conv::reshape() {
    if (!valid()) return false;
    int32_t outH = 0, outW = 0;
    outputExtents(outH, outW);
    const Tensor& in = *inputs[0];
    Tensor& out = *outputs[0];
    const int32_t outC = int32_t(weight->n);
    out.n = in.n;
    out.h = uint32_t(outH);
    out.w = uint32_t(outW);
    out.c = uint32_t(outC);
    out.count = out.n * out.c * out.w * out.h;
    out.layout = in.layout;
    const int32_t weightCount = int32_t(weight->n * weight->h * weight->w * weight->c);
    const int64_t plane = int64_t(outH) * outW;
    flops = 2 * uint64_t(int64_t(weightCount) * plane);
    char text[96];
    if (kernelW == 1 && kernelH == 1) {
        std::snprintf(text, sizeof text, "%dx%d_%dx%dx%dx%d", 1, 1, outC, outH, outW, int32_t(in.c));
    } else {
        std::snprintf(text, sizeof text, "%dx%d_s%dx%d_%dx%dx%dx%d", kernelH, kernelW, strideW, strideH, outC, outH,
                      outW, int32_t(in.c));
    }
    tag = text;
    return true;
}

bool Conv::prepare(core::RunEnv* env) {
    Layer::prepare(env);
    const char* why = nullptr;
    if (!valid(&why)) {
        ZAI_PRINT("Conv %s: %s\n", name.c_str(), why);
        return false;
    }
    if (dataMode == 0) return true;
    const int32_t outC = outputs.empty() ? 0 : int32_t(outputs[0]->c);
    // A one-element parameter widens to one value per output channel.
    Tensor* t = quantParams[4];
    if (outC >= 2 && t != nullptr && t->fp32 != nullptr && t->borrowed[0] && t->bufferLength() == 1) {
        auto* wide = static_cast<float*>(alignedCalloc(uint64_t(outC) * sizeof(float), kTensorAlignment, -1));
        if (wide == nullptr) return false;
        for (int32_t i = 0; i < outC; ++i) wide[i] = t->fp32[0];
        t->setFloatData(wide, false);
        t->c = uint32_t(outC);
        t->count = t->n * t->h * t->w * t->c;
        t->expanded = 1;
    }
    Tensor* z = quantParams[5];
    if (dataMode == 2 && outC >= 2 && z != nullptr && z->i32 != nullptr && z->borrowed[5] && z->bufferLength() == 1) {
        auto* wide = static_cast<int32_t*>(alignedCalloc(uint64_t(outC) * sizeof(int32_t), kTensorAlignment, -1));
        if (wide == nullptr) return false;
        for (int32_t i = 0; i < outC; ++i) wide[i] = z->i32[0];
        z->i32 = wide;
        z->borrowed[5] = 0;
        z->c = uint32_t(outC);
        z->count = z->n * z->h * z->w * z->c;
        z->expanded = 1;
    }
    return true;
}

}  // namespace core

namespace simd {

bool Conv::forward(core::RunEnv* env) {
    if (env != nullptr && env->fp16Mode) return false;
    return x86::runConvKernel(*this, x86::chooseSimdConvKernel(*this));
}

}  // namespace simd

namespace x86 {

Layer* Conv::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    if (desc == nullptr || blobs == nullptr || weightMap == nullptr) return nullptr;
    return new Conv(*desc, blobs, weightMap);
}

bool Conv::forward(core::RunEnv* env) {
    const ConvKernelId tiled = selectX86ConvKernelId(*this);
    if (tiled != ConvKernelId::kNone) return runConvKernel(*this, tiled);
    return simd::Conv::forward(env);
}

}  // namespace x86

}  // namespace ZAI_NS
