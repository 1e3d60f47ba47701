#pragma once
// Float vector types of the kernel families, one per instruction set, so a
// kernel body is written once over V and compiled in a thin unit per set.
// A body that uses the AVX types must itself carry the matching target
// attribute, or the intrinsics cannot inline into it.
//
// madd(a, b, acc) is the one operation whose rounding differs: SSE and AVX
// multiply, round, then add; the FMA types round once. The kernels' order
// oracles pin exactly these forms.

#include <immintrin.h>

#define ZAI_TARGET_AVX __attribute__((target("avx")))
#define ZAI_TARGET_AVX_FMA __attribute__((target("avx,fma")))
#define ZAI_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))

namespace ZAI_NS {
namespace x86 {

// The four-lane operations, for a target (empty: plain SSE).
#define ZAI_VEC4_COMMON(TARGET)                                                  \
    using T = __m128;                                                            \
    static constexpr int W = 4;                                                  \
    TARGET static inline T zero() { return _mm_setzero_ps(); }                   \
    TARGET static inline T set1(float x) { return _mm_set1_ps(x); }              \
    TARGET static inline T broadcast(const float* p) { return _mm_set1_ps(*p); } \
    TARGET static inline T load(const float* p) { return _mm_loadu_ps(p); }      \
    TARGET static inline void store(float* p, T v) { _mm_storeu_ps(p, v); }      \
    TARGET static inline T add(T a, T b) { return _mm_add_ps(a, b); }            \
    TARGET static inline T sub(T a, T b) { return _mm_sub_ps(a, b); }            \
    TARGET static inline T mul(T a, T b) { return _mm_mul_ps(a, b); }            \
    TARGET static inline T min(T a, T b) { return _mm_min_ps(a, b); }            \
    TARGET static inline T max(T a, T b) { return _mm_max_ps(a, b); }            \
    TARGET static inline T rcp(T a) { return _mm_rcp_ps(a); }                    \
    /* (l0 + l1) + (l2 + l3) */                                                  \
    TARGET static inline float hsum(T v) {                                       \
        alignas(16) float l[4];                                                  \
        _mm_store_ps(l, v);                                                      \
        return (l[0] + l[1]) + (l[2] + l[3]);                                    \
    }

// The eight-lane operations, for a target.
#define ZAI_VEC8_COMMON(TARGET)                                                         \
    using T = __m256;                                                                   \
    static constexpr int W = 8;                                                         \
    TARGET static inline T zero() { return _mm256_setzero_ps(); }                       \
    TARGET static inline T set1(float x) { return _mm256_set1_ps(x); }                  \
    TARGET static inline T broadcast(const float* p) { return _mm256_broadcast_ss(p); } \
    TARGET static inline T load(const float* p) { return _mm256_loadu_ps(p); }          \
    TARGET static inline void store(float* p, T v) { _mm256_storeu_ps(p, v); }          \
    TARGET static inline T add(T a, T b) { return _mm256_add_ps(a, b); }                \
    TARGET static inline T sub(T a, T b) { return _mm256_sub_ps(a, b); }                \
    TARGET static inline T mul(T a, T b) { return _mm256_mul_ps(a, b); }                \
    TARGET static inline T min(T a, T b) { return _mm256_min_ps(a, b); }                \
    TARGET static inline T max(T a, T b) { return _mm256_max_ps(a, b); }                \
    TARGET static inline T rcp(T a) { return _mm256_rcp_ps(a); }                        \
    /* ((l0 + l1) + (l2 + l3)) + ((l4 + l5) + (l6 + l7)) */                             \
    TARGET static inline float hsum(T v) {                                              \
        alignas(32) float l[8];                                                         \
        _mm256_store_ps(l, v);                                                          \
        return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));       \
    }

struct SseVec {
    ZAI_VEC4_COMMON()
    static inline T madd(T a, T b, T acc) { return _mm_add_ps(acc, _mm_mul_ps(a, b)); }
};

// Four lanes with FMA, for the register-tiled kernels of AVX+FMA processors.
struct AvxFmaVec4 {
    ZAI_VEC4_COMMON(ZAI_TARGET_AVX_FMA)
    ZAI_TARGET_AVX_FMA static inline T madd(T a, T b, T acc) { return _mm_fmadd_ps(a, b, acc); }
};

struct AvxVec {
    ZAI_VEC8_COMMON(ZAI_TARGET_AVX)
    ZAI_TARGET_AVX static inline T madd(T a, T b, T acc) { return _mm256_add_ps(acc, _mm256_mul_ps(a, b)); }
};

struct Avx2FmaVec {
    ZAI_VEC8_COMMON(ZAI_TARGET_AVX2_FMA)
    ZAI_TARGET_AVX2_FMA static inline T madd(T a, T b, T acc) { return _mm256_fmadd_ps(a, b, acc); }
};

// Eight lanes with FMA on AVX+FMA processors without AVX2.
struct AvxFmaVec {
    ZAI_VEC8_COMMON(ZAI_TARGET_AVX_FMA)
    ZAI_TARGET_AVX_FMA static inline T madd(T a, T b, T acc) { return _mm256_fmadd_ps(a, b, acc); }
};

#undef ZAI_VEC4_COMMON
#undef ZAI_VEC8_COMMON

}  // namespace x86
}  // namespace ZAI_NS
