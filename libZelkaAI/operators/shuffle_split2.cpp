/*
 * Runs concat, channel shuffle and split on two equally shaped inputs in one kernel call.
 * reshape() gives two outputs c channels each, or a single output 2c, where c is one input's
 * channel count. forward() works c back out from the output shape, so it relies on that sizing,
 * and checks it against computes() again before touching data.
 */
#include "operators/shuffle_split2.h"

#include "impl_x86/shuffle/shuffle_kernels.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace core {

ShuffleSplit2::ShuffleSplit2(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, 2, -1, true);
    groups = desc.params[0];
}

// For c = 4, groups may be 2 or 4, while c = 6 with 3 groups is refused. With inputs a and b of 4
// channels, 2 groups give a0 b0 a1 b1 and a2 b2 a3 b3; 4 groups give a0 a2 b0 b2 and a1 a3 b1 b3.
bool ShuffleSplit2::computes(int32_t groups, int32_t channels) {
    return channels > 0 && channels % 2 == 0 && (groups == 2 || groups == channels);
}

bool ShuffleSplit2::reshape() {
    if (!hasTensors(*this, 2, 1)) {
        logRefused(*this, "needs two inputs and an output");
        return false;
    }
    const Tensor& a = *inputs[0];
    const Tensor& b = *inputs[1];
    if (a.n != b.n || a.h != b.h || a.w != b.w || a.c != b.c) {
        logRefused(*this, "inputs differ in shape");
        return false;
    }
    if (a.n > 1) {
        logRefused(*this, "shuffle-split computes one image");
        return false;
    }
    if (!computes(groups, static_cast<int32_t>(a.c))) {
        logRefused(*this, "group count not computed");
        return false;
    }
    if (outputs.size() == 2) {
        for (Tensor* t : outputs) {
            if (t == nullptr) return false;
            t->setShape(a.n, a.h, a.w, a.c);
            t->layout = a.layout;
        }
    } else {
        outputs[0]->setShape(a.n, a.h, a.w, 2 * a.c);
        outputs[0]->layout = a.layout;
    }
    return true;
}

bool ShuffleSplit2::prepare(RunEnv* env) { return prepareChecked(*this, env); }

}  // namespace core

namespace simd {

Layer* ShuffleSplit2::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new ShuffleSplit2(*desc, blobs, weightMap);
}

bool ShuffleSplit2::forward(core::RunEnv*) {
    if (!hasTensors(*this, 2, 1)) return false;
    const bool two = outputs.size() == 2;
    if (two && outputs[1] == nullptr) return false;
    const float* a = inputs[0]->fp32Data(0);
    const float* b = inputs[1]->fp32Data(0);
    float* o0 = outputs[0]->fp32Data(0);
    // Stays null for a single output, which is why the check below demands it just for two.
    float* o1 = two ? outputs[1]->fp32Data(0) : nullptr;
    if (a == nullptr || b == nullptr || o0 == nullptr || (two && o1 == nullptr)) return false;
    // cout is the channel count of one output tensor, c that of one half of the result. Two
    // outputs of 4 channels give cout 4 and c 4; one output of 8 gives cout 8 and c 4.
    const int32_t cout = static_cast<int32_t>(outputs[0]->c);
    const int32_t c = two ? cout : cout / 2;
    if (!computes(groups, c)) return false;
    // Input 1 is walked with input 0's channel count.
    if (inputs[1]->c != inputs[0]->c || elementCount(*inputs[1]) < elementCount(*inputs[0])) return false;
    x86::shuffleSplit2(a, b, static_cast<int32_t>(inputs[0]->c), o0, o1, cout, c, groups,
                       static_cast<int64_t>(outputs[0]->h) * outputs[0]->w);
    return true;
}

}  // namespace simd

}  // namespace ZAI_NS
