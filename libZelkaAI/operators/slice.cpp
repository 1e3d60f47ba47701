/*
 * Copies a strided block out of one image along height, width and channels. The constructor sorts
 * the descriptor's ranges into axes, and reshape() fills in unsliced axes, checks bounds and sizes
 * the output. forward() passes starts and steps from axes and counts from the output shape to a
 * kernel, so reshape() has to come first: an unresolved start would still be -1.
 */
#include "operators/slice.h"

#include <climits>
#include <cstdint>

#include "core/cpu_info.h"
#include "core/run_env.h"
#include "impl_x86/slice/slice_kernels.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace core {

Slice::Slice(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, -1, 1, true);
    // Parameters come in groups of start, end, axis, step, so 2, 10, 1, 2 sets height to rows 2 up
    // to 10 by 2. The axis picks the slot, so order is free and a later group replaces an earlier
    // one for the same axis. A negative axis turns huge when unsigned and fails the test; a zero
    // step would divide by zero in reshape().
    for (int q = 0; q < 4; ++q) {
        const int32_t start = desc.params[4 * q], end = desc.params[4 * q + 1];
        const uint32_t axis = static_cast<uint32_t>(desc.params[4 * q + 2]);
        const int32_t step = desc.params[4 * q + 3];
        if (start != -1 && end != -1 && axis <= 3 && step != 0) axes[axis] = {start, end, step};
    }
}

bool Slice::reshape() {
    if (!hasTensors(*this, 1, 1)) {
        logRefused(*this, "needs an input and an output");
        return false;
    }
    const Tensor& in = *inputs[0];
    if (in.n > 1) {
        logRefused(*this, "slice computes one image");
        return false;
    }
    const int64_t extents[4] = {in.n, in.h, in.w, in.c};
    int64_t out[4] = {extents[0], 0, 0, 0};
    for (int a = 1; a < 4; ++a) {
        // The kernels index in 32 bits.
        if (extents[a] > INT32_MAX) {
            logRefused(*this, "slice input beyond 32 bits");
            return false;
        }
        SliceAxis& r = axes[a];
        if (r.start == -1) r = {0, static_cast<int32_t>(extents[a]), 1};
        // The end is exclusive and the division truncates: 0 to 5 by 2 gives 2 elements, at 0 and
        // 2. Steps may be negative: 7 to 3 by -2 visits 7 and 5.
        out[a] = (int64_t{r.end} - r.start) / r.step;
        // Every visited index must lie inside the input.
        const int64_t last = r.start + (out[a] - 1) * r.step;
        // Indices move in one direction, so checking the first and last covers those between. A
        // negative count means the step points away from the end; a zero count is a valid empty
        // result.
        if (out[a] < 0 || (out[a] > 0 && (r.start < 0 || r.start >= extents[a] || last < 0 || last >= extents[a]))) {
            logRefused(*this, "slice range outside the input");
            return false;
        }
    }
    Tensor& o = *outputs[0];
    const uint32_t layout = in.layout;
    o.setShape(in.n, static_cast<uint32_t>(out[1]), static_cast<uint32_t>(out[2]), static_cast<uint32_t>(out[3]));
    o.layout = layout;
    return true;
}

bool Slice::prepare(RunEnv* env) { return prepareChecked(*this, env); }

}  // namespace core

namespace simd {

Layer* Slice::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Slice(*desc, blobs, weightMap);
}

bool Slice::forward(core::RunEnv* env) {
    if (!hasTensors(*this, 1, 1)) return false;
    Tensor& in = *inputs[0];
    Tensor& out = *outputs[0];
    SliceArgs a;
    a.in = in.fp32Data(0);
    a.out = out.fp32Data(0);
    if (a.in == nullptr || a.out == nullptr) return false;
    a.inH = static_cast<int32_t>(in.h);
    a.inW = static_cast<int32_t>(in.w);
    a.inC = static_cast<int32_t>(in.c);
    a.outH = static_cast<int32_t>(out.h);
    a.outW = static_cast<int32_t>(out.w);
    a.outC = static_cast<int32_t>(out.c);
    a.startH = axes[1].start;
    a.stepH = axes[1].step;
    a.startW = axes[2].start;
    a.stepW = axes[2].step;
    a.startC = axes[3].start;
    a.stepC = axes[3].step;
    const bool fp16 = env != nullptr && env->fp16Mode != 0;
    // The AVX kernel depends on the output's channel count, not the input's: 16 channels cut from
    // 20 qualify.
    if (!fp16 && hasAvx() && a.outC % 8 == 0) return x86::sliceKernelAvx(a);
    return x86::sliceKernelSse(a);
}

}  // namespace simd

}  // namespace ZAI_NS
