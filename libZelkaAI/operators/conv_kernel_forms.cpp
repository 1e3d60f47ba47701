#include "operators/conv_kernel_forms.h"

#include "core/cpu_info.h"
#include "operators/activation.h"
#include "operators/conv.h"
#include "operators/fused_activation.h"

namespace ZAI_NS {
namespace x86 {

ConvShape convShapeOf(const core::Conv& layer) {
    ConvShape s;
    const Tensor* in = layer.inputs.empty() ? nullptr : layer.inputs[0];
    const Tensor* out = layer.outputs.empty() ? nullptr : layer.outputs[0];
    if (in != nullptr) {
        s.inH = int32_t(in->h);
        s.inW = int32_t(in->w);
        s.inC = int32_t(in->c);
        s.inputFloat = in->fp32 != nullptr;
        s.inputU8 = in->u8 != nullptr;
    }
    if (out != nullptr) {
        s.outH = int32_t(out->h);
        s.outW = int32_t(out->w);
        s.outC = int32_t(out->c);
    }
    static_cast<WindowGeometry&>(s) = layer.window();
    return s;
}

ConvKernelId selectX86ConvKernelId(const core::Conv& layer) {
    return selectX86ConvKernelId(convShapeOf(layer), hasAvxFma());
}

ConvKernelId chooseSimdConvKernel(const core::Conv& layer) {
    return chooseSimdConvKernelId(convShapeOf(layer), hasAvx2Fma());
}

ConvKernelId chooseConvKernel(const core::Conv& layer) {
    return chooseConvKernelId(convShapeOf(layer), hasAvxFma(), hasAvx2Fma());
}

bool runConvKernel(core::Conv& layer, ConvKernelId id) {
    const ConvKernelInfo* info = convKernelInfo(id);
    if (info == nullptr) return false;
    const ConvFuse fuse = info->fuse;
    ConvArgs a;
    if (fuse != ConvFuse::kNone) {
        const bool reluOnly = fuse == ConvFuse::kReluApplied;
        const FusedFlag flag = fuse == ConvFuse::kDisabled ? FusedFlag::Disabled : FusedFlag::Applied;
        const simd::Activation* act = takeFusedActivation(layer, reluOnly, flag);
        if (act != nullptr) {
            a.act.layer = act;
            a.act.kind = act->kind;
            a.act.alpha = act->kind == 2 ? act->boundedReluMax : act->leakySlope;
        }
    }
    if (layer.inputs.empty() || layer.outputs.empty() || layer.weight == nullptr) return false;
    Tensor* in = layer.inputs[0];
    Tensor* out = layer.outputs[0];
    if (in == nullptr || out == nullptr) return false;
    if (info->input == ConvInput::kFirstLayer) {
        // The float buffer as it is; without one, the 8-bit rows.
        a.input = in->fp32;
        if (a.input == nullptr) {
            a.inputU8 = in->u8;
            a.zeroPoint = in->zeroPoint[0];
            a.scale = in->scale[0];
        }
        if (a.input == nullptr && a.inputU8 == nullptr) return false;
    } else {
        // An 8-bit-only tensor here would be read as zeros.
        if (in->fp32 == nullptr && in->u8 != nullptr) return false;
        a.input = in->fp32Data(0);
        if (a.input == nullptr) return false;
    }
    a.output = out->fp32Data(0);
    a.weight = layer.weight->fp32Data(info->packCode);
    if (a.output == nullptr || a.weight == nullptr) return false;
    a.bias = layer.bias != nullptr ? layer.bias->fp32Data(0) : nullptr;
    a.inH = int32_t(in->h);
    a.inW = int32_t(in->w);
    a.inC = int32_t(in->c);
    a.outH = int32_t(out->h);
    a.outW = int32_t(out->w);
    a.outC = int32_t(out->c);
    static_cast<WindowGeometry&>(a) = layer.window();
    if (a.strideW < 1 || a.strideH < 1 || a.outC < 1 || a.inC < 1) return false;
    return info->raw(a);
}

bool selectX86ConvKernel(core::Conv& layer, RunEnv* env) {
    (void)env;
    const ConvKernelId id = selectX86ConvKernelId(layer);
    return id != ConvKernelId::kNone && runConvKernel(layer, id);
}

bool selectConvKernelAvx2(core::Conv& layer) {
    return runConvKernel(layer, selectConvKernelAvx2Id(convShapeOf(layer)));
}

bool selectConvKernelSse(core::Conv& layer) { return runConvKernel(layer, selectConvKernelSseId(convShapeOf(layer))); }

}  // namespace x86
}  // namespace ZAI_NS
