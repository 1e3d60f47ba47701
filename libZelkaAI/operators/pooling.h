#pragma once

#include <cstdint>

#include "core/layer.h"
#include "core/window_geometry.h"
#include "impl_x86/pooling/pool_kernels.h"

namespace ZAI_NS {

enum class PoolKind { Max, Average, GlobalAverage };

namespace core {

// Max, average or global-average pooling over a 2-D window; the kind follows
// the type text ("GlobalAveragePool", "AveragePool", anything else max).
class Pooling : public Layer, public WindowGeometry {
public:
    Pooling(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;

    PoolKind kind() const;
    // The window and the current extents of input 0 and output 0.
    PoolGeometry geometry() const;

    const WindowGeometry& window() const { return *this; }
};

}  // namespace core

namespace simd {

class Pooling : public core::Pooling {
public:
    using core::Pooling::Pooling;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};

// The kernel forward picks for a geometry, by name (also for tests).
enum class PoolKernel {
    Scalar,
    MaxSse4,
    MaxSse8,
    MaxAvx8,
    MaxAvx16,
    AvgSse4,
    AvgSse8,
    AvgAvx8,
    AvgAvx16,
    GlobalAvgSse4,
    GlobalAvgSse8,
    GlobalAvgAvx8,
    GlobalAvgAvx16,
    Max3x3s2Sse4,
    Max3x3s2Sse8,
    Max3x3s2Avx8,
    Max3x3s2Avx16,
};
PoolKernel selectPoolKernel(PoolKind kind, const PoolGeometry& g, bool avx);
bool runPoolKernel(PoolKernel kernel, PoolKind kind, const PoolGeometry& g, const float* in, float* out);

}  // namespace simd

}  // namespace ZAI_NS
