/*
 * Resamples one image to a new height and width, keeping its channel count and layout. reshape()
 * fixes the output size from explicit sizes or scale factors, and forward() derives the sampling
 * steps from the resulting tensor shapes, so it depends on reshape() having run. forward() then
 * picks a nearest or bilinear kernel in an AVX or SSE variant. The scales do not reach the
 * kernels: steps come from the rounded sizes.
 */
#include "operators/resize.h"

#include <cmath>

#include "core/cpu_info.h"
#include "core/run_env.h"
#include "impl_x86/resize/resize_kernels.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace core {

Resize::Resize(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, -1, 1, true);
    mode = desc.params[0];
    coordinateMode = desc.params[1];
    outputWidth = desc.params[2];
    outputHeight = desc.params[3];
    widthScale = desc.floatParam(16);
    heightScale = desc.floatParam(17);
}

bool Resize::reshape() {
    if (!hasTensors(*this, 1, 1)) {
        logRefused(*this, "needs an input and an output");
        return false;
    }
    const Tensor& in = *inputs[0];
    if (in.n > 1) {
        logRefused(*this, "resize computes one image");
        return false;
    }
    float h, w;
    // Explicit sizes count as a pair: width 640 with height 0 ignores the 640 and takes both sides
    // from the scales.
    if (outputHeight != 0 && outputWidth != 0) {
        h = static_cast<float>(outputHeight);
        w = static_cast<float>(outputWidth);
    } else {
        // roundf takes halves away from zero, so a height of 5 at scale 0.5 gives 2.5 and then 3.
        h = roundf(static_cast<float>(in.h) * heightScale);
        w = roundf(static_cast<float>(in.w) * widthScale);
    }
    // Negative or absurd extents would become huge unsigned sizes.
    if (!(h >= 0.0f && h < 65536.0f && w >= 0.0f && w < 65536.0f)) {
        logRefused(*this, "output size out of range");
        return false;
    }
    const uint32_t outH = static_cast<uint32_t>(h), outW = static_cast<uint32_t>(w);
    if ((outH > 0 && outW > 0) && (in.h == 0 || in.w == 0)) {
        logRefused(*this, "nothing to sample from");
        return false;
    }
    Tensor& out = *outputs[0];
    const uint32_t layout = in.layout;
    out.setShape(in.n, outH, outW, in.c);
    out.layout = layout;
    return true;
}

bool Resize::prepare(RunEnv* env) { return prepareChecked(*this, env); }

}  // namespace core

namespace simd {

Layer* Resize::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Resize(*desc, blobs, weightMap);
}

bool Resize::forward(core::RunEnv* env) {
    // reshape() accepts any mode, so an unknown one is turned down here.
    if (mode != kResizeNearest && mode != kResizeBilinear) return false;
    if (!hasTensors(*this, 1, 1)) return false;
    Tensor& in = *inputs[0];
    Tensor& out = *outputs[0];
    // The kernels compute one image from h, w and c; an empty batch has none.
    if (out.count == 0) return true;
    ResizeArgs a;
    a.in = in.fp32Data(0);
    a.out = out.fp32Data(0);
    if (a.in == nullptr || a.out == nullptr) return false;
    a.inW = static_cast<int32_t>(in.w);
    a.inH = static_cast<int32_t>(in.h);
    a.outW = static_cast<int32_t>(out.w);
    a.outH = static_cast<int32_t>(out.h);
    a.channels = static_cast<int32_t>(out.c);
    if (a.outW > 0 && a.outH > 0 && (a.inW < 1 || a.inH < 1)) return false;
    const bool align = coordinateMode == kResizeAlignCorners;
    // Aligned corners map the last output row onto the last input row: 5 rows to 9 give 4 / 8 =
    // 0.5, and row 8 reads row 4. Other modes use the plain ratio, 5 / 9. A single output row also
    // takes the plain ratio, as the aligned form would divide by zero.
    a.heightStep = align && a.outH > 1 ? static_cast<float>(a.inH - 1) / static_cast<float>(a.outH - 1)
                                       : static_cast<float>(a.inH) / static_cast<float>(a.outH);
    a.widthStep = align && a.outW > 1 ? static_cast<float>(a.inW - 1) / static_cast<float>(a.outW - 1)
                                      : static_cast<float>(a.inW) / static_cast<float>(a.outW);
    const bool fp16 = env != nullptr && env->fp16Mode != 0;
    // The AVX kernels are used for channel counts in multiples of 8: 24 qualifies, 3 goes to SSE.
    // A null env counts as fp16 off.
    const bool avx = !fp16 && hasAvx2Fma() && a.channels % 8 == 0;
    // Nearest kernels receive just the align flag, so half-pixel and asymmetric give them the same
    // arguments; bilinear kernels get the full coordinate mode.
    if (mode == kResizeNearest) {
        if (avx)
            x86::resizeNearestAvx(a, align);
        else
            x86::resizeNearestSse(a, align);
    } else {
        if (avx)
            x86::resizeBilinearAvx(a, coordinateMode);
        else
            x86::resizeBilinearSse(a, coordinateMode);
    }
    return true;
}

}  // namespace simd

}  // namespace ZAI_NS
