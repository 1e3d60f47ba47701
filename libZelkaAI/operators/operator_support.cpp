/*
 * Helpers that count a tensor's elements, supply missing buffers and check layers before they run.
 * A refusal travels through a thread-local pointer: reshape stores its reason with logRefused, and
 * prepareChecked clears it beforehand and prints it afterwards.
 */
#include "operators/operator_support.h"

#include <cstdint>
#include <initializer_list>

#include "core/aligned_calloc.h"
#include "core/run_env.h"

namespace ZAI_NS {

uint64_t elementCount(const Tensor& t) {
    if (t.packedCount != 0) return t.packedCount;
    return static_cast<uint64_t>(t.n) * t.h * t.w * t.c;
}

namespace {
void* provide(Tensor& t, int slot, uint64_t elementSize) {
    void*& p = t.slot(slot);
    if (p != nullptr) return p;
    p = alignedCalloc(elementCount(t) * elementSize, kTensorAlignment, -1);
    // Marks the buffer as the tensor's own. After a failed allocation the slot is still null, so
    // the next call tries again.
    t.borrowed[slot] = 0;
    return p;
}
}  // namespace

float* provideFp32(Tensor& t) { return static_cast<float*>(provide(t, kDataFp32, sizeof(float))); }
uint8_t* provideU8(Tensor& t) { return static_cast<uint8_t*>(provide(t, kDataU8, 1)); }

namespace {
// Why the last reshape on this thread refused; reported by prepare only, so
// the optimiser's early reshapes over unshaped inputs stay quiet.
thread_local const char* g_refusal = nullptr;
}  // namespace

bool prepareChecked(Layer& layer, RunEnv* env) {
    // Drops a reason left by an earlier reshape, which would otherwise be printed for this layer.
    g_refusal = nullptr;
    const bool shaped = layer.reshape();
    layer.countBytes(env != nullptr && env->fp16Mode != 0);
    if (!shaped)
        ZAI_PRINT("Layer %s (%s) refused: %s\n", layer.name.c_str(), layer.type.c_str(),
                  g_refusal != nullptr ? g_refusal : "unsupported shape");
    return shaped;
}

bool fitsElementCount(uint64_t n, uint64_t h, uint64_t w, uint64_t c) {
    uint64_t count = 1;
    for (uint64_t extent : {n, h, w, c}) {
        // Dividing first keeps count within 32 bits: for 65536 x 65536 the limit is 65535, so the
        // second extent is refused. After a zero extent count is 0 and the rest pass.
        if (extent != 0 && count > UINT32_MAX / extent) return false;
        count *= extent;
    }
    return true;
}

bool hasTensors(const Layer& layer, size_t nIn, size_t nOut) {
    if (layer.inputs.size() < nIn || layer.outputs.size() < nOut) return false;
    for (size_t i = 0; i < nIn; ++i)
        if (layer.inputs[i] == nullptr) return false;
    for (size_t i = 0; i < nOut; ++i)
        if (layer.outputs[i] == nullptr) return false;
    return true;
}

// Keeps the pointer, not the text, so why must outlive the report; a string literal does.
void logRefused(const Layer&, const char* why) { g_refusal = why; }

}  // namespace ZAI_NS
