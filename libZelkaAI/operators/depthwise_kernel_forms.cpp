#include "operators/depthwise_kernel_forms.h"

#include <cstring>

#include "core/aligned_calloc.h"
#include "core/cpu_info.h"
#include "core/tensor.h"
#include "operators/activation.h"
#include "operators/depthwise_conv.h"
#include "operators/fused_activation.h"

namespace ZAI_NS {
namespace x86 {
namespace {

// PackLayout codes of the weight orders the kernels read.
constexpr uint32_t kCodePlain = 0;
constexpr uint32_t kCodeBlock16 = 9;
constexpr uint32_t kCodeBlock12 = 10;
constexpr uint32_t kCodeBlock8 = 11;
constexpr uint32_t kCodeBlock4 = 12;
constexpr uint32_t kCodeTapMajor = 35;

uint32_t blockCode(int32_t block) {
    switch (block) {
        case 16:
            return kCodeBlock16;
        case 12:
            return kCodeBlock12;
        case 8:
            return kCodeBlock8;
        default:
            return kCodeBlock4;
    }
}

enum class Fusion { None, Disabled };

// One kernel call's view of the layer: fusion test first (the follower is
// flagged before anything is computed), then input, output, weights and bias
// in the kernel's layouts.
struct Binding {
    DepthwiseArgs args;
    FusedActivation act;

    bool bind(simd::DepthwiseConv& l, uint32_t weightCode, Fusion fusion) {
        if (fusion == Fusion::Disabled) {
            if (simd::Activation* f = takeFusedActivation(l, false, FusedFlag::Disabled)) {
                act = fusedActivationOf(f);
                args.act = &act;
                args.actLayer = f;
            }
        }
        fillDepthwiseGeometry(l, args);
        args.input = l.inputs[0]->fp32Data(kCodePlain);
        args.output = l.outputs[0]->fp32Data(kCodePlain);
        args.weight = l.weight->fp32Data(weightCode);
        args.bias = l.bias != nullptr ? l.bias->fp32Data(kCodePlain) : nullptr;
        if (args.input == nullptr || args.output == nullptr || args.weight == nullptr ||
            (l.bias != nullptr && args.bias == nullptr)) {
            ZAI_PRINT("DepthwiseConv %s: no buffer for the kernel\n", l.name.c_str());
            return false;
        }
        return true;
    }
};

template <bool (*Raw)(const DepthwiseArgs&)>
bool skeleton(simd::DepthwiseConv& l, int32_t block) {
    Binding b;
    if (!b.bind(l, blockCode(block), Fusion::Disabled)) return false;
    return Raw(b.args);
}

// Grouped kernels read the bias from a zeroed block of whole channel blocks.
template <bool (*Raw)(const DepthwiseArgs&)>
bool grouped(simd::DepthwiseConv& l, uint32_t weightCode, int32_t block) {
    Binding b;
    if (!b.bind(l, weightCode, Fusion::Disabled)) return false;
    const int32_t oc = b.args.outC;
    const int64_t rounded = (int64_t(oc) + block - 1) / block * block;
    auto* biasBlock = static_cast<float*>(alignedCalloc(uint64_t(rounded) * sizeof(float), kTensorAlignment, -1));
    if (biasBlock == nullptr) {
        ZAI_PRINT("DepthwiseConv %s: no memory for the bias block\n", l.name.c_str());
        return false;
    }
    if (b.args.bias != nullptr) std::memcpy(biasBlock, b.args.bias, sizeof(float) * size_t(oc));
    b.args.bias = biasBlock;
    const bool ok = Raw(b.args);
    alignedFree(biasBlock);
    return ok;
}

// The layer's buffers as they stand, for a column routine called on its own.
DepthwiseArgs current(simd::DepthwiseConv& l, FusedActivation& act, simd::Activation* f) {
    DepthwiseArgs a;
    fillDepthwiseGeometry(l, a);
    a.input = l.inputs[0]->fp32;
    a.output = l.outputs[0]->fp32;
    a.weight = l.weight->fp32;
    if (f != nullptr) {
        act = fusedActivationOf(f);
        a.act = &act;
        a.actLayer = f;
    }
    return a;
}

}  // namespace

void fillDepthwiseGeometry(const simd::DepthwiseConv& l, DepthwiseArgs& a) {
    const Tensor& in = *l.inputs[0];
    const Tensor& out = *l.outputs[0];
    a.inH = int32_t(in.h);
    a.inW = int32_t(in.w);
    a.inC = int32_t(in.c);
    a.outH = int32_t(out.h);
    a.outW = int32_t(out.w);
    a.outC = int32_t(out.c);
    a.kernelH = l.kernelH;
    a.kernelW = l.kernelW;
    a.padTop = l.padTop;
    a.padLeft = l.padLeft;
    a.padRight = l.padRight;
    a.strideH = l.strideH;
    a.strideW = l.strideW;
    a.dilationH = l.dilationH;
    a.dilationW = l.dilationW;
    a.group = l.group;
}

DepthwiseShape depthwiseShapeOf(const simd::DepthwiseConv& l) {
    DepthwiseShape s;
    s.inC = int32_t(l.inputs[0]->c);
    s.outC = int32_t(l.outputs[0]->c);
    s.outW = int32_t(l.outputs[0]->w);
    s.group = l.group;
    s.kernelH = l.kernelH;
    s.kernelW = l.kernelW;
    s.strideH = l.strideH;
    s.strideW = l.strideW;
    s.dilationH = l.dilationH;
    s.dilationW = l.dilationW;
    s.padLeft = l.padLeft;
    return s;
}

bool runDepthwiseKernel(simd::DepthwiseConv& l, DepthwiseKernelId id) {
    using K = DepthwiseKernelId;
    switch (id) {
        case K::DepthwiseDilated:
            return ref::depthwiseKernelDilated(l);
        case K::DepthwiseRef:
            return ref::depthwiseKernelRef(l);
        case K::Depthwise3x3s1C4Sse:
            return depthwiseKernel3x3s1C4Sse(l);
        case K::Depthwise3x3s1C8Sse:
            return depthwiseKernel3x3s1C8Sse(l);
        case K::Depthwise3x3s1C12Sse:
            return depthwiseKernel3x3s1C12Sse(l);
        case K::Depthwise3x3s1C8Avx2:
            return depthwiseKernel3x3s1C8Avx2(l);
        case K::Depthwise3x3s1C16Avx2:
            return depthwiseKernel3x3s1C16Avx2(l);
        case K::DepthwiseGeneralC4Sse:
            return depthwiseKernelGeneralC4Sse(l);
        case K::DepthwiseGeneralC8Sse:
            return depthwiseKernelGeneralC8Sse(l);
        case K::DepthwiseGeneralC12Sse:
            return depthwiseKernelGeneralC12Sse(l);
        case K::DepthwiseGeneralC8Avx2:
            return depthwiseKernelGeneralC8Avx2(l);
        case K::DepthwiseGeneralC16Avx2:
            return depthwiseKernelGeneralC16Avx2(l);
        case K::GroupRef:
            return ref::groupConvKernelRef(l);
        case K::GroupIc4Sse:
            return groupConvKernelIc4Sse(l);
        case K::GroupIc8Avx2:
            return groupConvKernelIc8Avx2(l);
        case K::GroupOc4Sse:
            return groupConvKernelOc4Sse(l);
        case K::GroupOc8Sse:
            return groupConvKernelOc8Sse(l);
        case K::GroupOc8Avx2:
            return groupConvKernelOc8Avx2(l);
        case K::GroupOc16Avx2:
            return groupConvKernelOc16Avx2(l);
    }
    return false;
}

bool selectDepthwiseKernelAvx2(simd::DepthwiseConv& l) {
    return runDepthwiseKernel(l, selectDepthwiseKernelId(depthwiseShapeOf(l), true));
}

bool selectDepthwiseKernelSse(simd::DepthwiseConv& l) {
    return runDepthwiseKernel(l, selectDepthwiseKernelId(depthwiseShapeOf(l), false));
}

bool depthwiseKernel3x3s1C4Sse(simd::DepthwiseConv& l) { return skeleton<depthwiseKernel3x3s1C4Sse>(l, 4); }
bool depthwiseKernel3x3s1C8Sse(simd::DepthwiseConv& l) { return skeleton<depthwiseKernel3x3s1C8Sse>(l, 8); }
bool depthwiseKernel3x3s1C12Sse(simd::DepthwiseConv& l) { return skeleton<depthwiseKernel3x3s1C12Sse>(l, 12); }
bool depthwiseKernel3x3s1C8Avx2(simd::DepthwiseConv& l) { return skeleton<depthwiseKernel3x3s1C8Avx2>(l, 8); }
bool depthwiseKernel3x3s1C16Avx2(simd::DepthwiseConv& l) { return skeleton<depthwiseKernel3x3s1C16Avx2>(l, 16); }
bool depthwiseKernelGeneralC4Sse(simd::DepthwiseConv& l) { return skeleton<depthwiseKernelGeneralC4Sse>(l, 4); }
bool depthwiseKernelGeneralC8Sse(simd::DepthwiseConv& l) { return skeleton<depthwiseKernelGeneralC8Sse>(l, 8); }
bool depthwiseKernelGeneralC12Sse(simd::DepthwiseConv& l) { return skeleton<depthwiseKernelGeneralC12Sse>(l, 12); }
bool depthwiseKernelGeneralC8Avx2(simd::DepthwiseConv& l) { return skeleton<depthwiseKernelGeneralC8Avx2>(l, 8); }
bool depthwiseKernelGeneralC16Avx2(simd::DepthwiseConv& l) { return skeleton<depthwiseKernelGeneralC16Avx2>(l, 16); }

bool groupConvKernelIc4Sse(simd::DepthwiseConv& l) { return grouped<groupConvKernelIc4Sse>(l, kCodePlain, 4); }
bool groupConvKernelIc8Avx2(simd::DepthwiseConv& l) { return grouped<groupConvKernelIc8Avx2>(l, kCodePlain, 8); }
bool groupConvKernelOc4Sse(simd::DepthwiseConv& l) { return grouped<groupConvKernelOc4Sse>(l, kCodeBlock4, 4); }
bool groupConvKernelOc8Sse(simd::DepthwiseConv& l) { return grouped<groupConvKernelOc8Sse>(l, kCodeBlock8, 8); }
bool groupConvKernelOc8Avx2(simd::DepthwiseConv& l) { return grouped<groupConvKernelOc8Avx2>(l, kCodeBlock8, 8); }
bool groupConvKernelOc16Avx2(simd::DepthwiseConv& l) { return grouped<groupConvKernelOc16Avx2>(l, kCodeBlock16, 16); }

#define ZAI_DEPTHWISE_COLUMNS(NAME)                                                                                   \
    void NAME(simd::DepthwiseConv& l, int32_t& x, int32_t xEnd, int32_t oy, const float* bias, simd::Activation* act, \
              float* scratch) {                                                                                       \
        FusedActivation f;                                                                                            \
        const DepthwiseArgs a = current(l, f, act);                                                                   \
        NAME(a, x, xEnd, oy, bias, a.act, scratch);                                                                   \
    }
ZAI_DEPTHWISE_COLUMNS(depthwiseColumnsC4Sse)
ZAI_DEPTHWISE_COLUMNS(depthwiseColumnsC8Sse)
ZAI_DEPTHWISE_COLUMNS(depthwiseColumnsC12Sse)
ZAI_DEPTHWISE_COLUMNS(depthwiseColumnsC8Avx2)
ZAI_DEPTHWISE_COLUMNS(depthwiseColumnsC16Avx2)
#undef ZAI_DEPTHWISE_COLUMNS

#define ZAI_GROUP_COLUMNS(NAME)                                                                     \
    void NAME(simd::DepthwiseConv& l, int32_t& x, int32_t xEnd, int32_t oy, const float* biasBlock, \
              simd::Activation* act) {                                                              \
        FusedActivation f;                                                                          \
        const DepthwiseArgs a = current(l, f, act);                                                 \
        NAME(a, x, xEnd, oy, biasBlock, a.act);                                                     \
    }
ZAI_GROUP_COLUMNS(groupConvColumnsIc4Sse)
ZAI_GROUP_COLUMNS(groupConvColumnsIc8Avx2)
ZAI_GROUP_COLUMNS(groupConvColumnsOc4Sse)
ZAI_GROUP_COLUMNS(groupConvColumnsOc8Sse)
ZAI_GROUP_COLUMNS(groupConvColumnsOc8Avx2)
ZAI_GROUP_COLUMNS(groupConvColumnsOc16Avx2)
#undef ZAI_GROUP_COLUMNS

namespace {

template <bool (*Raw)(const DepthwiseArgs&)>
bool tiled(simd::DepthwiseConv& l) {
    DepthwiseArgs a;
    FusedActivation relu;
    if (simd::Activation* f = takeFusedActivation(l, true, FusedFlag::Applied)) {
        relu = fusedActivationOf(f);
        a.act = &relu;
        a.actLayer = f;
    }
    Tensor& in = *l.inputs[0];
    Tensor& out = *l.outputs[0];
    a.input = in.fp32Data(0);
    a.output = out.fp32Data(0);
    a.weight = l.weight->fp32Data(9);
    a.bias = l.bias != nullptr ? l.bias->fp32Data(0) : nullptr;
    if (a.input == nullptr || a.output == nullptr || a.weight == nullptr || (l.bias != nullptr && a.bias == nullptr)) {
        ZAI_PRINT("DepthwiseConv %s: no buffer for the kernel\n", l.name.c_str());
        return false;
    }
    if (in.c != out.c) {
        ZAI_PRINT("DepthwiseConv %s: out_channel == in_channel does not hold\n", l.name.c_str());
        return false;
    }
    fillDepthwiseGeometry(l, a);
    return Raw(a);
}

}  // namespace

bool x86DepthwiseKernel3x3Tile4(simd::DepthwiseConv& l) { return tiled<x86DepthwiseKernel3x3Tile4>(l); }
bool x86DepthwiseKernel3x3Tile5(simd::DepthwiseConv& l) { return tiled<x86DepthwiseKernel3x3Tile5>(l); }

bool selectX86DepthwiseKernel(simd::DepthwiseConv& l, RunEnv* env) {
    (void)env;
    switch (chooseX86DepthwiseKernel(depthwiseShapeOf(l), hasAvxFma())) {
        // A kernel that could not get its buffers reports it rather than a
        // layer left uncomputed.
        case X86DepthwiseTile::Tile5:
            return x86DepthwiseKernel3x3Tile5(l);
        case X86DepthwiseTile::Tile4:
            return x86DepthwiseKernel3x3Tile4(l);
        case X86DepthwiseTile::None:
            break;
    }
    return false;
}

}  // namespace x86

namespace ref {
namespace {

template <bool (*Raw)(const x86::DepthwiseArgs&)>
bool scalar(simd::DepthwiseConv& l, uint32_t weightCode) {
    x86::Binding b;
    if (!b.bind(l, weightCode, x86::Fusion::None)) return false;
    return Raw(b.args);
}

}  // namespace

// No fusion: a following Activation runs as its own layer.
bool depthwiseKernelRef(simd::DepthwiseConv& l) { return scalar<depthwiseKernelRef>(l, x86::kCodeTapMajor); }
bool depthwiseKernelDilated(simd::DepthwiseConv& l) { return scalar<depthwiseKernelDilated>(l, x86::kCodeTapMajor); }
bool groupConvKernelRef(simd::DepthwiseConv& l) { return scalar<groupConvKernelRef>(l, x86::kCodePlain); }

}  // namespace ref
}  // namespace ZAI_NS
