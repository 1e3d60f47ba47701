#include "operators/fused_activation.h"

#include <immintrin.h>

#include "operators/activation.h"

#define ZAI_AVX2 __attribute__((target("avx2,fma")))

namespace ZAI_NS {

simd::Activation* takeFusedActivation(Layer& producer, bool reluOnly, FusedFlag flag) {
    if (producer.followers.empty()) return nullptr;
    auto* act = dynamic_cast<simd::Activation*>(producer.followers.front());
    if (act == nullptr) return nullptr;
    const int32_t k = act->kind;
    const bool accepted = reluOnly ? k == 1 : (k == 1 || k == 2 || k == 6);
    if (!accepted) return nullptr;
    if (flag == FusedFlag::Applied) act->applied = 1;
    else act->disabled = 1;
    return act;
}

FusedActivation fusedActivationOf(const simd::Activation* act) {
    FusedActivation f;
    if (act != nullptr) {
        f.kind = act->kind;
        f.boundedReluMax = act->boundedReluMax;
        f.leakySlope = act->leakySlope;
    }
    return f;
}

namespace {

ZAI_AVX2 inline void apply8(int32_t kind, __m256 bound, __m256 slope, float* p) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 v = _mm256_loadu_ps(p);
    switch (kind) {
    case 1: _mm256_storeu_ps(p, _mm256_max_ps(v, zero)); break;
    case 2: _mm256_storeu_ps(p, _mm256_min_ps(_mm256_max_ps(v, zero), bound)); break;
    case 6: _mm256_storeu_ps(p, _mm256_fmadd_ps(slope, _mm256_min_ps(v, zero), _mm256_max_ps(v, zero))); break;
    default: break;
    }
}

}  // namespace

ZAI_AVX2 void applyFusedActivation8(const simd::Activation* act, float* block) {
    const __m256 bound = _mm256_set1_ps(act->boundedReluMax), slope = _mm256_set1_ps(act->leakySlope);
    apply8(act->kind, bound, slope, block);
}

ZAI_AVX2 void applyFusedActivation8x4(const simd::Activation* act, float* b0, float* b1, float* b2, float* b3) {
    const __m256 bound = _mm256_set1_ps(act->boundedReluMax), slope = _mm256_set1_ps(act->leakySlope);
    const int32_t kind = act->kind;
    apply8(kind, bound, slope, b0);
    apply8(kind, bound, slope, b1);
    apply8(kind, bound, slope, b2);
    apply8(kind, bound, slope, b3);
}

ZAI_AVX2 void applyFusedActivation16(const simd::Activation* act, float* block) {
    const __m256 bound = _mm256_set1_ps(act->boundedReluMax), slope = _mm256_set1_ps(act->leakySlope);
    apply8(act->kind, bound, slope, block);
    apply8(act->kind, bound, slope, block + 8);
}

ZAI_AVX2 void applyFusedActivation16x4(const simd::Activation* act, float* b0, float* b1, float* b2, float* b3) {
    const __m256 bound = _mm256_set1_ps(act->boundedReluMax), slope = _mm256_set1_ps(act->leakySlope);
    const int32_t kind = act->kind;
    for (float* b : {b0, b1, b2, b3}) {
        apply8(kind, bound, slope, b);
        apply8(kind, bound, slope, b + 8);
    }
}

}  // namespace ZAI_NS
