/*
 * Validates a pooling window, sizes the output and runs the kernel that suits the channel count
 * and processor. prepare calls reshape, which refuses geometry the kernels cannot compute and, for
 * a global average, rewrites the layer's own window to cover the whole map. forward then gathers
 * window and extents into one PoolGeometry, lets selectPoolKernel name a kernel and runPoolKernel
 * call it. reshape must therefore have succeeded for the current input shape before forward runs.
 */
#include "operators/pooling.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "core/cpu_info.h"
#include "core/run_env.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace {

// Some tap of every window along one axis lies inside [0, extent).
bool everyWindowHasCell(int64_t outExtent, int64_t stride, int64_t pad, int64_t kernel, int64_t dilation,
                        int64_t extent) {
    // Tries the taps of each output position until one falls inside. With pad 2, kernel 2, stride
    // 1 and dilation 1 the first window covers -2 and -1, so the answer is false. An outExtent of
    // 0 gives true.
    for (int64_t o = 0; o < outExtent; ++o) {
        const int64_t i0 = o * stride - pad;
        bool found = false;
        for (int64_t k = 0; k < kernel && !found; ++k) {
            const int64_t i = i0 + k * dilation;
            found = i >= 0 && i < extent;
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

namespace core {

Pooling::Pooling(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, -1, 1, true);
    // Assigns just the WindowGeometry base, leaving the Layer part set up by init untouched.
    static_cast<WindowGeometry&>(*this) = windowGeometryOf(desc);
}

PoolKind Pooling::kind() const {
    const std::string_view t = type;
    if (t == "GlobalAveragePool") return PoolKind::GlobalAverage;
    if (t == "AveragePool") return PoolKind::Average;
    return PoolKind::Max;
}

PoolGeometry Pooling::geometry() const {
    PoolGeometry g;
    // Fills the window part of g; the extents below come from the tensors at the time of the call,
    // and a missing tensor leaves its fields at their defaults.
    static_cast<WindowGeometry&>(g) = window();
    if (!inputs.empty() && inputs[0] != nullptr) {
        g.inH = static_cast<int32_t>(inputs[0]->h);
        g.inW = static_cast<int32_t>(inputs[0]->w);
        g.inC = static_cast<int32_t>(inputs[0]->c);
    }
    if (!outputs.empty() && outputs[0] != nullptr) {
        g.outH = static_cast<int32_t>(outputs[0]->h);
        g.outW = static_cast<int32_t>(outputs[0]->w);
        g.outC = static_cast<int32_t>(outputs[0]->c);
    }
    return g;
}

bool Pooling::reshape() {
    if (!hasTensors(*this, 1, 1)) {
        logRefused(*this, "needs an input and an output");
        return false;
    }
    const Tensor& in = *inputs[0];
    Tensor& out = *outputs[0];
    // Signed 64-bit copies, because the tensor extents are unsigned and the padded size minus the
    // window may go below zero.
    const int64_t inH = in.h, inW = in.w;
    if (in.n > 1) {
        logRefused(*this, "pooling computes one image");
        return false;
    }
    // geometry() narrows c to int32_t, so a larger count would not survive the cast.
    if (in.c > INT32_MAX) {
        logRefused(*this, "geometry beyond 32 bits");
        return false;
    }
    int64_t outH = 1, outW = 1;
    const PoolKind k = kind();
    if (k == PoolKind::GlobalAverage) {
        if (inW < 1 || inH < 1) {
            logRefused(*this, "global average of an empty map");
            return false;
        }
        if (!windowAxisFitsInt32(inH, 0, 0, inH, 1, 1) || !windowAxisFitsInt32(inW, 0, 0, inW, 1, 1)) {
            logRefused(*this, "geometry beyond 32 bits");
            return false;
        }
        // The window is overwritten on each reshape, so it follows the current map size. A 7x7 map
        // gets kernel 7x7, stride 1 and no pads, and outH and outW keep their initial 1.
        padLeft = padRight = padTop = padBottom = 0;
        dilationW = dilationH = strideW = strideH = 1;
        kernelW = static_cast<int32_t>(inW);
        kernelH = static_cast<int32_t>(inH);
    } else {
        // Must come before the size rule below, which divides by the strides.
        if (strideW < 1 || strideH < 1) {
            logRefused(*this, "stride below 1");
            return false;
        }
        // Cells a window spans including the gaps: kernel 3 with dilation 2 spans 5. Widened
        // before multiplying so that large values do not overflow.
        const int64_t extentH = (int64_t{kernelH} - 1) * dilationH + 1;
        const int64_t extentW = (int64_t{kernelW} - 1) * dilationW + 1;
        const int64_t paddedH = inH + padTop + padBottom, paddedW = inW + padLeft + padRight;
        // A window may stick out of the padded input by up to one stride: the
        // size rule truncates toward zero, so that gives one output, or none
        // at exactly one stride. Beyond that the rule turns negative.
        if (kernelW < 1 || kernelH < 1 || extentH - paddedH > strideH || extentW - paddedW > strideW) {
            logRefused(*this, "window larger than the padded input by more than a stride");
            return false;
        }
        if (!windowAxisFitsInt32(inH, padTop, padBottom, kernelH, dilationH, strideH) ||
            !windowAxisFitsInt32(inW, padLeft, padRight, kernelW, dilationW, strideW)) {
            logRefused(*this, "geometry beyond 32 bits");
            return false;
        }
        // Input 224 with pads 1 and 1, kernel 3 and stride 2 gives (226 - 3) / 2 + 1 = 112. Input
        // 2 without pads, same kernel and stride, gives -1 / 2 + 1 = 1 since the division
        // truncates to 0.
        outH = (paddedH - extentH) / strideH + 1;
        outW = (paddedW - extentW) / strideW + 1;
        if (k == PoolKind::Average && (!everyWindowHasCell(outH, strideH, padTop, kernelH, dilationH, inH) ||
                                       !everyWindowHasCell(outW, strideW, padLeft, kernelW, dilationW, inW))) {
            logRefused(*this, "average window without an input cell");
            return false;
        }
    }
    // Both extents are at least 0 after the window check, so the casts to unsigned keep their
    // values.
    if (!fitsElementCount(in.n, static_cast<uint64_t>(outH), static_cast<uint64_t>(outW), in.c)) {
        logRefused(*this, "output too large");
        return false;
    }
    const uint32_t layout = in.layout;
    out.setShape(in.n, static_cast<uint32_t>(outH), static_cast<uint32_t>(outW), in.c);
    out.layout = layout;
    // The tag lists kernel, stride, output c, h, w and input c, such as 3x3_s2x2_64x112x112x64; a
    // 1x1 kernel leaves the stride out.
    char text[96];
    if (kernelH == 1 && kernelW == 1)
        std::snprintf(text, sizeof text, "%dx%d_%dx%dx%dx%d", kernelH, kernelH, static_cast<int>(out.c),
                      static_cast<int>(outH), static_cast<int>(outW), static_cast<int>(in.c));
    else
        std::snprintf(text, sizeof text, "%dx%d_s%dx%d_%dx%dx%dx%d", kernelH, kernelW, strideW, strideH,
                      static_cast<int>(out.c), static_cast<int>(outH), static_cast<int>(outW), static_cast<int>(in.c));
    tag = text;
    return true;
}

bool Pooling::prepare(RunEnv* env) { return prepareChecked(*this, env); }

}  // namespace core

namespace simd {

PoolKernel selectPoolKernel(PoolKind kind, const PoolGeometry& g, bool avx) {
    // Channel counts are tested from the widest block down, because a multiple of 16 also passes
    // the tests for 8 and 4 and would otherwise end in a narrower kernel.
    const int32_t C = g.outC;
    if (kind == PoolKind::GlobalAverage) {
        // Apart from the 16-channel AVX and 8-channel SSE kernels, these need a minimum count, not
        // a multiple: with AVX, 20 channels take GlobalAvgAvx8 and 6 take GlobalAvgSse4. Fewer
        // than 4 go to the scalar kernel.
        if (avx) {
            if (C % 16 == 0) return PoolKernel::GlobalAvgAvx16;
            if (C >= 8) return PoolKernel::GlobalAvgAvx8;
        } else if (C % 8 == 0) {
            return PoolKernel::GlobalAvgSse8;
        }
        return C >= 4 ? PoolKernel::GlobalAvgSse4 : PoolKernel::Scalar;
    }
    // The vector kernels read consecutive cells: dilated windows go to the
    // scalar kernel. Their row split assumes horizontal pads of at least 0; a
    // negative one would put interior columns outside the output row.
    if (g.dilationW != 1 || g.dilationH != 1) return PoolKernel::Scalar;
    if (g.padLeft < 0 || g.padRight < 0) return PoolKernel::Scalar;
    if (kind == PoolKind::Average) {
        // With AVX, 32 channels take AvgAvx16, 24 take AvgAvx8, 20 take AvgSse4 and 18 the scalar
        // kernel.
        if (avx && C % 16 == 0) return PoolKernel::AvgAvx16;
        if (C % 8 == 0) return avx ? PoolKernel::AvgAvx8 : PoolKernel::AvgSse8;
        return C % 4 == 0 ? PoolKernel::AvgSse4 : PoolKernel::Scalar;
    }
    // The 3x3 stride-2 tiles need a whole 2x4 tile of output and trailing pads
    // of at most 1; smaller outputs take the general kernels.
    const bool tile3x3 = g.kernelH == 3 && g.kernelW == 3 && g.strideW == 2 && g.strideH == 2 && g.padLeft == 1 &&
                         g.padTop == 1 && g.padRight <= 1 && g.padBottom <= 1 && g.outH >= 2 && g.outW >= 4;
    // With AVX and 64 channels, a matching window with a 112x112 output takes Max3x3s2Avx16; if
    // the output is only 3 wide, the choice falls through to MaxAvx16.
    if (tile3x3 && C % 4 == 0) {
        if (avx && C % 16 == 0) return PoolKernel::Max3x3s2Avx16;
        if (C % 8 == 0) return avx ? PoolKernel::Max3x3s2Avx8 : PoolKernel::Max3x3s2Sse8;
        return PoolKernel::Max3x3s2Sse4;
    }
    if (avx && C % 16 == 0) return PoolKernel::MaxAvx16;
    if (C % 8 == 0) return avx ? PoolKernel::MaxAvx8 : PoolKernel::MaxSse8;
    return C % 4 == 0 ? PoolKernel::MaxSse4 : PoolKernel::Scalar;
}

bool runPoolKernel(PoolKernel kernel, PoolKind kind, const PoolGeometry& g, const float* in, float* out) {
    switch (kernel) {
        case PoolKernel::Scalar:
            // The one kernel that needs the kind, as a flag set for both averages. A global
            // average runs here as an ordinary window, which works because reshape made the window
            // the size of the map.
            return ref::poolScalar(g, in, out, kind != PoolKind::Max);
        case PoolKernel::MaxSse4:
            return x86::poolMaxSse4(g, in, out);
        case PoolKernel::MaxSse8:
            return x86::poolMaxSse8(g, in, out);
        case PoolKernel::MaxAvx8:
            return x86::poolMaxAvx8(g, in, out);
        case PoolKernel::MaxAvx16:
            return x86::poolMaxAvx16(g, in, out);
        case PoolKernel::AvgSse4:
            return x86::poolAvgSse4(g, in, out);
        case PoolKernel::AvgSse8:
            return x86::poolAvgSse8(g, in, out);
        case PoolKernel::AvgAvx8:
            return x86::poolAvgAvx8(g, in, out);
        case PoolKernel::AvgAvx16:
            return x86::poolAvgAvx16(g, in, out);
        case PoolKernel::GlobalAvgSse4:
            return x86::poolGlobalAvgSse4(g, in, out);
        case PoolKernel::GlobalAvgSse8:
            return x86::poolGlobalAvgSse8(g, in, out);
        case PoolKernel::GlobalAvgAvx8:
            return x86::poolGlobalAvgAvx8(g, in, out);
        case PoolKernel::GlobalAvgAvx16:
            return x86::poolGlobalAvgAvx16(g, in, out);
        case PoolKernel::Max3x3s2Sse4:
            return x86::poolMax3x3s2Sse4(g, in, out);
        case PoolKernel::Max3x3s2Sse8:
            return x86::poolMax3x3s2Sse8(g, in, out);
        case PoolKernel::Max3x3s2Avx8:
            return x86::poolMax3x3s2Avx8(g, in, out);
        case PoolKernel::Max3x3s2Avx16:
            return x86::poolMax3x3s2Avx16(g, in, out);
    }
    // Each enumerator returns above, so this is reached only by a value outside the enum.
    return false;
}

Layer* Pooling::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Pooling(*desc, blobs, weightMap);
}

bool Pooling::forward(core::RunEnv* env) {
    // Half-precision runs are turned down before any tensor is touched.
    if (env != nullptr && env->fp16Mode != 0) return false;
    if (!hasTensors(*this, 1, 1)) return false;
    // Window and extents are read afresh on each run, so they match the last successful reshape.
    const PoolGeometry g = geometry();
    // Nothing to write; a padded map of no channels would still walk every cell.
    if (g.outC == 0 || g.outH == 0 || g.outW == 0) return true;
    const float* in = inputs[0]->fp32Data(0);
    float* out = outputs[0]->fp32Data(0);
    // An absent buffer fails the layer, but an empty output has already returned true without
    // needing one.
    if (in == nullptr || out == nullptr) return false;
    const PoolKind k = kind();
    // The processor test is passed in as an argument, so selectPoolKernel depends on its
    // parameters alone and either path can be chosen on any machine.
    return runPoolKernel(selectPoolKernel(k, g, hasAvx()), k, g, in, out);
}

}  // namespace simd

}  // namespace ZAI_NS
