#pragma once
// Pooling kernels over one NHWC fp32 image (image 0 of the tensors).

#include <cstdint>

#include "core/window_geometry.h"

namespace ZAI_NS {

struct PoolGeometry : WindowGeometry {
    int32_t inH = 0, inW = 0, inC = 0;
    int32_t outH = 0, outW = 0, outC = 0;
};

// The lowest finite float, start of every running maximum.
constexpr float kPoolMaxStart = -3.4028235e38f;

namespace ref {
bool poolScalar(const PoolGeometry& g, const float* in, float* out, bool average);
}

namespace x86 {
// General kernels; outC must be a multiple of the block (4, 8, 8, 16).
bool poolMaxSse4(const PoolGeometry& g, const float* in, float* out);
bool poolMaxSse8(const PoolGeometry& g, const float* in, float* out);
bool poolMaxAvx8(const PoolGeometry& g, const float* in, float* out);
bool poolMaxAvx16(const PoolGeometry& g, const float* in, float* out);
bool poolAvgSse4(const PoolGeometry& g, const float* in, float* out);
bool poolAvgSse8(const PoolGeometry& g, const float* in, float* out);
bool poolAvgAvx8(const PoolGeometry& g, const float* in, float* out);
bool poolAvgAvx16(const PoolGeometry& g, const float* in, float* out);

// Global average; outC at least the block.
bool poolGlobalAvgSse4(const PoolGeometry& g, const float* in, float* out);
bool poolGlobalAvgSse8(const PoolGeometry& g, const float* in, float* out);
bool poolGlobalAvgAvx8(const PoolGeometry& g, const float* in, float* out);
bool poolGlobalAvgAvx16(const PoolGeometry& g, const float* in, float* out);

// 3x3 stride-2 max with leading pads 1; outH >= 2, outW >= 4, trailing pads
// at most 1, outC a multiple of the block.
bool poolMax3x3s2Sse4(const PoolGeometry& g, const float* in, float* out);
bool poolMax3x3s2Sse8(const PoolGeometry& g, const float* in, float* out);
bool poolMax3x3s2Avx8(const PoolGeometry& g, const float* in, float* out);
bool poolMax3x3s2Avx16(const PoolGeometry& g, const float* in, float* out);
}  // namespace x86

}  // namespace ZAI_NS
