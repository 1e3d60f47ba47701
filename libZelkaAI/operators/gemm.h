#pragma once

#include "core/build_config.h"

#if ZAI_BUILD == 2

#include <cstdint>

#include "core/layer.h"

namespace ZAI_NS {

namespace core {

// Matrix-vector product with a constant matrix B and optional bias C; the
// result is a single row or a single column.
class Gemm : public Layer {
public:
    Gemm(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;

    // Sizes of op(A) and op(B) from the tensors' matrix views.
    struct Sizes {
        int32_t M = 0, K = 0, N = 0, rowsB = 0;
    };
    Sizes sizes() const;

    int32_t transA = 0;
    int32_t transB = 0;
    Tensor* matrixB = nullptr;
    Tensor* bias = nullptr;
    float alpha = 1.0f;  // read, not applied
    float beta = 1.0f;   // read, not applied
};

}  // namespace core

namespace simd {
class Gemm : public core::Gemm {
public:
    using core::Gemm::Gemm;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};
}  // namespace simd

}  // namespace ZAI_NS

#endif
