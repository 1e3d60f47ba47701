/*
 * Changes a tensor's dimensions by pointing the output at the input's float data. reshape()
 * settles the four dimensions from targetDims and the input's element count and must succeed
 * first, since forward() takes the output's shape as given. forward() then swaps the output's fp32
 * pointer for the input's, so the output's data stays valid just as long as the input's buffer
 * does.
 */
#include "operators/reshape.h"

#include <cstdio>

#include "core/aligned_calloc.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace core {

Reshape::Reshape(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, -1, 1, true);
    for (int i = 0; i < 4; ++i) targetDims[i] = desc.params[i];
}

bool Reshape::reshape() {
    if (!hasTensors(*this, 1, 1)) {
        logRefused(*this, "needs an input and an output");
        return false;
    }
    const Tensor& in = *inputs[0];
    // An empty input (a blob no layer writes) would give an empty batch of
    // images with real sides, which the kernels after it compute as one image.
    if (elementCount(in) == 0) {
        logRefused(*this, "input holds no elements");
        return false;
    }
    // The batch size comes from the input, whatever the descriptor held in its first parameter.
    targetDims[0] = static_cast<int32_t>(in.n);
    int inferred = -1;
    uint64_t known = 1;
    for (int i = 0; i < 4; ++i) {
        if (targetDims[i] < 1) {
            // Two open dimensions have no unique solution, so a second value below 1 fails.
            if (inferred >= 0) return false;
            inferred = i;
        } else {
            known *= static_cast<uint64_t>(targetDims[i]);
        }
    }
    const uint64_t total = elementCount(in);
    uint32_t dims[4];
    for (int i = 0; i < 4; ++i) dims[i] = static_cast<uint32_t>(targetDims[i]);
    if (inferred >= 0) {
        // Factors are at least 1, so zero means the 64-bit product wrapped; this keeps the
        // division below defined.
        if (known == 0) return false;
        // The quotient may be truncated, which the product check below catches: 48 elements with 5
        // known give 9, and 9 * 5 = 45 is refused. targetDims keeps its open value, so a later
        // reshape() infers afresh.
        dims[inferred] = static_cast<uint32_t>(total / known);
    }
    // The output aliases the input's storage: it may not hold more elements.
    if (static_cast<uint64_t>(dims[0]) * dims[1] * dims[2] * dims[3] != total) {
        logRefused(*this, "element count differs from the input's");
        return false;
    }
    Tensor& out = *outputs[0];
    out.setShape(dims[0], dims[1], dims[2], dims[3]);
    out.layout = 0;
#if ZAI_BUILD == 1
    char text[64];
    std::snprintf(text, sizeof text, "_output_%dx%dx%dx%d", static_cast<int>(dims[0]), static_cast<int>(dims[1]),
                  static_cast<int>(dims[2]), static_cast<int>(dims[3]));
    tag = text;
#endif
    return true;
}

bool Reshape::prepare(RunEnv* env) { return prepareChecked(*this, env); }

bool Reshape::forward(core::RunEnv*) {
    if (!hasTensors(*this, 1, 1)) return false;
    Tensor& in = *inputs[0];
    Tensor& out = *outputs[0];
    out.setShape(out.n, out.h, out.w, out.c);
    out.layout = 0;
    if (in.fp32 == nullptr) return true;
    if (out.fp32 == in.fp32) return true;
    // Release the output's own buffer before its pointer is overwritten; a borrowed buffer or a
    // view belongs to someone else.
    if (out.fp32 != nullptr && out.borrowed[kDataFp32] == 0 && out.view == 0) alignedFree(out.fp32);
    out.fp32 = in.fp32;
    // Without this mark, a later run with a different input buffer would free the old one here
    // although the input owned it.
    out.borrowed[kDataFp32] = 1;
    out.packedCount = 0;
    return true;
}

}  // namespace core

namespace ref {

Layer* Reshape::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Reshape(*desc, blobs, weightMap);
}

}  // namespace ref

}  // namespace ZAI_NS
