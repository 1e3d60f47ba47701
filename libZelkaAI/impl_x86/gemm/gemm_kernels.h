#pragma once
// Matrix-vector kernels of the Gemm layer; `c` may be null (no bias).

#include <cstdint>

namespace ZAI_NS {
namespace x86 {
// out[i] = c[i] + sum_k matrix[i*K + k] * x[k], i < R.
void gemvKernelRowsSse(const float* matrix, const float* x, const float* c, float* out, int32_t R, int32_t K);
void gemvKernelRowsAvx2(const float* matrix, const float* x, const float* c, float* out, int32_t R, int32_t K);
// out[j] = c[j] + sum_k x[k] * matrix[k*N + j], j < N.
void gemvKernelColsSse(const float* matrix, const float* x, const float* c, float* out, int32_t N, int32_t K);
void gemvKernelColsAvx2(const float* matrix, const float* x, const float* c, float* out, int32_t N, int32_t K);
}  // namespace x86
}  // namespace ZAI_NS
