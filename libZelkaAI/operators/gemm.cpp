/*
 * Computes a product of two matrices where at least one side is a single row or column. The
 * constructor binds the constant matrix and the optional bias, prepare runs reshape to validate
 * the sizes and shape the output, and forward checks the buffers again before it picks a kernel.
 * Both steps take their dimensions from sizes(), which applies the transpose flags to the tensors'
 * matrix views.
 */
#include "operators/gemm.h"

#if ZAI_BUILD == 2

#include "core/cpu_info.h"
#include "core/run_env.h"
#include "impl_x86/gemm/gemm_kernels.h"
#include "operators/operator_support.h"

namespace ZAI_NS {

namespace {

// Layout code 1 holds h rows of w; any other code w rows of c.
void matrixView(const Tensor& t, int32_t& rows, int32_t& cols) {
    rows = static_cast<int32_t>(t.layout == 1 ? t.h : t.w);
    cols = static_cast<int32_t>(t.layout == 1 ? t.w : t.c);
}

}  // namespace

namespace core {

Gemm::Gemm(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap) : Layer("Unknown") {
    init(desc, blobs, weightMap, -1, 1, true);
    // With no weights matrixB stays null, which reshape and forward both refuse; a missing bias is
    // allowed.
    if (!weights.empty()) matrixB = weights[0];
    if (weights.size() >= 2) bias = weights[1];
    transA = desc.params[0];
    transB = desc.params[1];
    alpha = desc.floatParam(16);
    beta = desc.floatParam(17);
}

Gemm::Sizes Gemm::sizes() const {
    Sizes s;
    // All sizes stay 0 here, so callers check the tensors first.
    if (inputs.empty() || inputs[0] == nullptr || matrixB == nullptr) return s;
    int32_t rowsA, colsA, rowsB, colsB;
    matrixView(*inputs[0], rowsA, colsA);
    matrixView(*matrixB, rowsB, colsB);
    s.M = transA ? colsA : rowsA;
    // K is the dimension the two sides share, so rowsB must equal it. A viewed as 1x4 and B as 4x3
    // without transposes give M 1, K 4, N 3, rowsB 4.
    s.K = transA ? rowsA : colsA;
    s.N = transB ? rowsB : colsB;
    s.rowsB = transB ? colsB : rowsB;
    return s;
}

bool Gemm::reshape() {
    if (!hasTensors(*this, 1, 1) || matrixB == nullptr) {
        logRefused(*this, "needs an input, an output and a matrix");
        return false;
    }
    const Tensor& a = *inputs[0];
    if (a.n > 1) {
        logRefused(*this, "gemm computes one row or column");
        return false;
    }
    const Sizes s = sizes();
    // No reason is recorded, so prepareChecked reports its default text.
    if (s.N != 1 && s.M != 1) return false;
    const int32_t length = s.N != 1 ? s.N : s.M;
    // B must hold K x N values and the bias one per result.
    if (s.rowsB != s.K || elementCount(*matrixB) < static_cast<uint64_t>(s.K) * s.N ||
        (bias != nullptr && elementCount(*bias) < static_cast<uint64_t>(length))) {
        logRefused(*this, "matrix or bias of the wrong size");
        return false;
    }
    Tensor& out = *outputs[0];
    const uint32_t layout = a.layout;
    // The results lie along c for layout 0 and along w otherwise; for codes 0 and 1 matrixView
    // reads either back as one row of length values.
    if (layout == 0)
        out.setShape(a.n, 1, 1, static_cast<uint32_t>(length));
    else
        out.setShape(a.n, 1, static_cast<uint32_t>(length), 1);
    out.layout = layout;
    return true;
}

bool Gemm::prepare(RunEnv* env) { return prepareChecked(*this, env); }

}  // namespace core

namespace simd {

Layer* Gemm::create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap) {
    return new Gemm(*desc, blobs, weightMap);
}

bool Gemm::forward(core::RunEnv* env) {
    if (env != nullptr && env->fp16Mode != 0) return false;
    if (!hasTensors(*this, 1, 1) || matrixB == nullptr) return false;
    const float* a = inputs[0]->fp32Data(0);
    float* o = outputs[0]->fp32Data(0);
    const float* b = matrixB->fp32;
    const float* c = bias != nullptr ? bias->fp32 : nullptr;
    // A bias tensor without fp32 data is a failure, not a missing bias.
    if (a == nullptr || o == nullptr || b == nullptr || (bias != nullptr && c == nullptr)) return false;
    const Sizes s = sizes();
    const int32_t length = s.N != 1 ? s.N : s.M;
    // The kernels get bare pointers, so each buffer must be shown to cover what they read or
    // write; reshape did not check the input and output counts.
    if (s.rowsB != s.K || elementCount(*matrixB) < static_cast<uint64_t>(s.K) * s.N ||
        elementCount(*inputs[0]) < static_cast<uint64_t>(s.M) * s.K ||
        elementCount(*outputs[0]) < static_cast<uint64_t>(length) ||
        (bias != nullptr && elementCount(*bias) < static_cast<uint64_t>(length)))
        return false;
    const bool avx2 = hasAvx2Fma();
    auto rows = avx2 ? x86::gemvKernelRowsAvx2 : x86::gemvKernelRowsSse;
    auto cols = avx2 ? x86::gemvKernelColsAvx2 : x86::gemvKernelColsSse;
    // B is a vector here, and each result is one stored row of A times B. That needs A
    // untransposed, with its K values per row adjacent.
    if (s.N == 1 && transA == 0) {
        rows(a, b, c, o, s.M, s.K);
        return true;
    }
    if (s.M != 1) return false;
    // A is now a vector of K values. Transposed B is stored as N rows of K, one row per result;
    // otherwise it is K rows of N and each result runs down a column.
    if (transB)
        rows(b, a, c, o, s.N, s.K);
    else
        cols(b, a, c, o, s.N, s.K);
    return true;
}

}  // namespace simd

}  // namespace ZAI_NS

#endif
