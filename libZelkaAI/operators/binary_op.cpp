/*
 * Computes a op b for two tensors, broadcasting smaller extents, in fp32 or, for equal shapes, in
 * u8. The constructor settles the operation and appends constant operands to the inputs, and
 * reshape refuses unsupported pairs and sizes the output. The simd forward sorts the pair into a
 * broadcast pattern and picks a kernel by pattern, channel count and CPU; quantized and fp16 runs
 * go to the ref forward instead. Both fp32 paths fill their kernel record through fp32Args.
 */
#include "operators/binary_op.h"

#include <algorithm>
#include <string_view>

#include "core/cpu_info.h"
#include "core/run_env.h"
#include "operators/activation.h"
#include "operators/fused_activation.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace {

// The batch is left out of the extents. Broadcasting is limited to a batch of 1 by reshape, and
// same-shape runs use the total element count instead.
BinaryExtent extentOf(const Tensor& t) {
    return {static_cast<int32_t>(t.h), static_cast<int32_t>(t.w), static_cast<int32_t>(t.c)};
}

// Ignores the batch, which reshape compares separately.
bool sameShape(const Tensor& a, const Tensor& b) { return a.c == b.c && a.w == b.w && a.h == b.h; }

// The u8 path reads scale and zero point of inputs 0, 1 and output 0.
bool quantEntry(const std::vector<Tensor*>& list, size_t index, bool integer) {
    // True when the entry exists and holds a buffer of the wanted type: i32 for zero points, fp32
    // for scales.
    if (list.size() <= index || list[index] == nullptr) return false;
    return integer ? list[index]->i32 != nullptr : list[index]->fp32 != nullptr;
}

}  // namespace

namespace core {

BinaryOp::BinaryOp(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, -1, 1, true);
    kind = desc.params[0];
    // A type name that states an operation overrides the number from the record. It is read after
    // init, since the layer is constructed as "Unknown".
    const std::string_view t = type;
    if (t == "Mul")
        kind = kBinaryMul;
    else if (t == "Sub")
        kind = kBinarySub;
    else if (t == "Add")
        kind = kBinaryAdd;
    else if (t == "Div")
        kind = kBinaryDiv;
    // Constants go after the inputs already present, so with one tensor and one constant the
    // constant is operand b, and Sub gives tensor minus constant.
    for (Tensor* w : weights) inputs.push_back(w);
    fuseRelu = desc.params[1];
}

bool BinaryOp::reshape() {
    if (!hasTensors(*this, 2, 1)) {
        logRefused(*this, "needs two inputs and an output");
        return false;
    }
    const Tensor& a = *inputs[0];
    const Tensor& b = *inputs[1];
    if (elementCount(a) == 0 || elementCount(b) == 0 || a.n == 0 || b.n == 0) {
        logRefused(*this, "empty input");
        return false;
    }
    if (a.n != b.n) {
        logRefused(*this, "inputs differ in batch");
        return false;
    }
    if (!sameShape(a, b) && a.n > 1) {
        logRefused(*this, "broadcast of a batch above 1");
        return false;
    }
    // On equal planes, 8 channels against 1 is accepted but 8 against 4 is refused. Pairs whose
    // planes differ are not covered by this test.
    if (a.c != b.c && a.w == b.w && a.h == b.h && a.c != 1 && b.c != 1) {
        logRefused(*this, "channel broadcast needs one single-channel input");
        return false;
    }
    Tensor& out = *outputs[0];
    // Read before the resize, so the input's layout is kept even if the output is the same tensor
    // and setShape alters it.
    const uint32_t layout = a.layout;
    // Each extent takes the larger side: 1x1x8 with 16x16x8 gives 16x16x8.
    out.setShape(a.n, std::max(a.h, b.h), std::max(a.w, b.w), std::max(a.c, b.c));
    out.layout = layout;
    return true;
}

bool BinaryOp::prepare(RunEnv* env) { return prepareChecked(*this, env); }

}  // namespace core

namespace ref {

// Returns false when a buffer cannot be had or is too small for the shapes. The act field is left
// for the caller to set, and count is the element count of input 0.
bool BinaryOp::fp32Args(BinaryArgs& args) {
    Tensor& a = *inputs[0];
    Tensor& b = *inputs[1];
    Tensor& o = *outputs[0];
    args.a = provideFp32(a);
    args.b = provideFp32(b);
    args.out = provideFp32(o);
    if (args.a == nullptr || args.b == nullptr || args.out == nullptr) return false;
    args.kind = kind;
    args.fuseRelu = fuseRelu;
    args.ea = extentOf(a);
    args.eb = extentOf(b);
    args.eo = extentOf(o);
    args.count = static_cast<size_t>(elementCount(a));
    if (sameShape(a, b)) {
        // Same-shape kernels walk input 0's count through all three buffers.
        if (elementCount(b) < args.count || elementCount(o) < args.count) return false;
    } else {
        // The cast makes the product 64-bit, so a large shape cannot wrap to a small requirement.
        // A zero extent on either input is refused as well.
        const uint64_t need = static_cast<uint64_t>(o.h) * o.w * o.c;
        if (elementCount(o) < need || std::min({a.h, a.w, a.c, b.h, b.w, b.c}) == 0) return false;
    }
    return true;
}

bool BinaryOp::forward(core::RunEnv*) {
    if (!hasTensors(*this, 2, 1)) return false;
    const Tensor& a = *inputs[0];
    const Tensor& b = *inputs[1];
    // Pairs that need broadcasting take the fp32 path whatever dataMode says; only equal shapes
    // can reach the u8 path, and only with dataMode 2.
    if (!sameShape(a, b) || dataMode == 0) {
        BinaryArgs args;
        if (!fp32Args(args)) return false;
        return sameShape(a, b) ? binaryKernelSameShapeRef(args) : binaryKernelBroadcastRef(args);
    }
    if (dataMode != 2) return false;
    // All six quantization entries are verified before any is dereferenced below.
    if (!quantEntry(quantLists[4], 0, true)) return false;
    if (!quantEntry(quantLists[0], 0, false) || !quantEntry(quantLists[0], 1, false) ||
        !quantEntry(quantLists[1], 0, false) || !quantEntry(quantLists[3], 0, true) ||
        !quantEntry(quantLists[3], 1, true))
        return false;
    BinaryU8Args q;
    q.a = provideU8(*inputs[0]);
    q.b = provideU8(*inputs[1]);
    q.out = provideU8(*outputs[0]);
    if (q.a == nullptr || q.b == nullptr || q.out == nullptr) return false;
    q.count = static_cast<size_t>(elementCount(a));
    if (elementCount(b) < q.count || elementCount(*outputs[0]) < q.count) return false;
    q.kind = kind;
    // Lists 0 and 1 hold the input and output scales, lists 3 and 4 the input and output zero
    // points. The first element of each entry is used, so quantization is per tensor.
    q.s0 = quantLists[0][0]->fp32[0];
    q.s1 = quantLists[0][1]->fp32[0];
    q.so = quantLists[1][0]->fp32[0];
    q.z0 = quantLists[3][0]->i32[0];
    q.z1 = quantLists[3][1]->i32[0];
    q.zo = quantLists[4][0]->i32[0];
    return binaryKernelAddU8Ref(q);
}

}  // namespace ref

namespace simd {

Layer* BinaryOp::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new BinaryOp(*desc, blobs, weightMap);
}

bool BinaryOp::forward(core::RunEnv* env) {
    if (dataMode != 0 || (env != nullptr && env->fp16Mode != 0)) return ref::BinaryOp::forward(env);
    if (!hasTensors(*this, 2, 1)) return false;
    BinaryArgs args;
    if (!fp32Args(args)) return false;
    // Guards the kernel choice below against an operation number from the record that lies outside
    // 0 to 3.
    if (kind < 0 || kind > 3) return false;
    const BinaryExtent& ea = args.ea;
    const BinaryExtent& eb = args.eb;
    enum { SameShape, Pixel, Channel, Other } pattern;
    // Against 20x20x32, a 1x1x32 operand is Pixel and a 20x20x1 operand is Channel. A 1x1x1
    // operand differs in both plane and channels, so it is Other.
    if (ea.c == eb.c) {
        if (ea.w == eb.w && ea.h == eb.h)
            pattern = SameShape;
        else if ((ea.w == 1 && ea.h == 1) || (eb.w == 1 && eb.h == 1))
            pattern = Pixel;
        else
            pattern = Other;
    } else {
        pattern = ea.w == eb.w && ea.h == eb.h ? Channel : Other;
    }
    // The channel-broadcast kernels read one side as a single channel.
    if (pattern == Channel && ea.c != 1 && eb.c != 1) return false;
    // The one-pixel kernels have no Sub; the generic kernel computes it.
    if (pattern == Pixel && kind == kBinarySub) pattern = Other;
    // Done after the refusals above, so a following activation is not claimed by a call that
    // returns early without computing. For Mul and Div nothing is taken, and the activation runs
    // as its own layer.
    if (kind == kBinaryAdd || kind == kBinarySub)
        args.act = fusedActivationOf(takeFusedActivation(*this, false, FusedFlag::Applied));
    const int32_t C = args.eo.c;
    const bool avx2 = hasAvx2Fma() && C % 8 == 0;
    // Tested from 12 down, so 24 channels select 12, 16 select 8 and 20 select 4. This matters
    // only when the AVX2 kernel is not used, which needs a multiple of 8.
    const int width = C % 12 == 0 ? 12 : (C % 8 == 0 ? 8 : 4);
    switch (pattern) {
        case SameShape:
            if (avx2) return x86::binaryKernelSameShapeAvx2(args);
            return width == 12  ? x86::binaryKernelSameShapeSse12(args)
                   : width == 8 ? x86::binaryKernelSameShapeSse8(args)
                                : x86::binaryKernelSameShapeSse(args);
        case Pixel:
            if (avx2) return x86::binaryKernelPixelBroadcastAvx2(args);
            return width == 12  ? x86::binaryKernelPixelBroadcastSse12(args)
                   : width == 8 ? x86::binaryKernelPixelBroadcastSse8(args)
                                : x86::binaryKernelPixelBroadcastSse(args);
        case Channel:
            if (avx2) return x86::binaryKernelChannelBroadcastAvx2(args);
            return width == 12  ? x86::binaryKernelChannelBroadcastSse12(args)
                   : width == 8 ? x86::binaryKernelChannelBroadcastSse8(args)
                                : x86::binaryKernelChannelBroadcastSse(args);
        // Takes mixed broadcasts and the one-pixel Sub, with no condition on the channel count.
        default:
            return x86::binaryKernelGeneric(args);
    }
}

}  // namespace simd

}  // namespace ZAI_NS
