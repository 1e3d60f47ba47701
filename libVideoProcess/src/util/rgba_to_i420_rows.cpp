#include "util/rgba_to_i420_rows.h"

#include <cstddef>

#include "util/colour_space.h"

// The runtime's CPU record (its first build) is the one feature detector.
#define ZAI_NS ZELKA_AI
#define ZAI_BUILD 1
#include "core/cpu_info.h"

namespace qel::video::rgba_rows {
namespace {

constexpr Weights kFull709{55, 183, 19, 128, -30, -101, 130, 32896, 130, -119, -12, 32896};
constexpr Weights kFull601{77, 150, 29, 128, -43, -85, 128, 32895, 128, -107, -21, 32895};
// The full-range BT.2020 V row uses BT.2020's own weights; BT.601's (128, -107,
// -21) would shift every saturated colour on a round trip through the GPU.
constexpr Weights kFull2020{67, 174, 15, 128, -36, -92, 128, 32896, 128, -118, -10, 32896};
constexpr Weights kLimited709{47, 157, 16, 4224, -26, -87, 112, 32896, 112, -102, -10, 32896};
constexpr Weights kLimited2020{58, 149, 13, 4224, -31, -81, 112, 32896, 112, -103, -9, 32896};
constexpr Weights kLimited601{66, 129, 25, 4224, -38, -74, 112, 32896, 112, -94, -18, 32896};

// The wide luma rows multiply byte weights with pixels biased to signed
// bytes and keep the weighted sum in 16 bits: the weights must be bytes, the
// R and G pair must not saturate, and the sum of a white pixel must fit.
constexpr bool wideLumaFits(const Weights& w) {
    return w.yr >= 0 && w.yg >= 0 && w.yb >= 0 && (w.yr + w.yg) * 128 <= 32767 && (w.yr + w.yg + w.yb) * 255 <= 65535 &&
           w.yo >= 1 && w.yo <= 65536;
}
static_assert(wideLumaFits(kFull709) && wideLumaFits(kFull601) && wideLumaFits(kFull2020) &&
              wideLumaFits(kLimited709) && wideLumaFits(kLimited2020) && wideLumaFits(kLimited601));

inline uint8_t clampByte(int value) { return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value)); }

}  // namespace

const Weights& weightsFor(int range, int matrix) {
    const ColourSpace space = colourSpaceFor(matrix, range);
    switch (space.standard) {
        case ColourStandard::kBt601:
            return space.fullRange ? kFull601 : kLimited601;
        case ColourStandard::kBt2020:
            return space.fullRange ? kFull2020 : kLimited2020;
        case ColourStandard::kBt709:
            break;
    }
    return space.fullRange ? kFull709 : kLimited709;
}

bool hasAvx2() { return ZELKA_AI::hasAvx2(); }

bool hasAvx512bw() { return ZELKA_AI::hasAvx512bw(); }

RowKernels selectRowKernels(bool avx2, bool avx512bw) {
    // The AVX-512 rows finish their tails with the AVX2 ones.
    if (avx2 && avx512bw) return {lumaRowAvx512, chromaRowAvx512};
    if (avx2) return {lumaRowAvx2, chromaRowAvx2};
    return {lumaRowSse2, chromaRowSse2};
}

RowKernels activeRowKernels() { return selectRowKernels(hasAvx2(), hasAvx512bw()); }

void lumaRowRef(const uint8_t* src, uint8_t* y, int width, Weights w) {
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = src + 4 * static_cast<ptrdiff_t>(x);
        y[x] = clampByte((w.yr * p[0] + w.yg * p[1] + w.yb * p[2] + w.yo) >> 8);
    }
}

void chromaRowRef(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width, Weights w) {
    const int pairs = width / 2;
    for (int c = 0; c < pairs; ++c) {
        const uint8_t* a = row0 + 8 * static_cast<ptrdiff_t>(c);
        const uint8_t* b = row1 + 8 * static_cast<ptrdiff_t>(c);
        const int r = (a[0] + a[4] + b[0] + b[4]) >> 2;
        const int g = (a[1] + a[5] + b[1] + b[5]) >> 2;
        const int bl = (a[2] + a[6] + b[2] + b[6]) >> 2;
        u[c] = clampByte((w.ur * r + w.ug * g + w.ub * bl + w.uo) >> 8);
        v[c] = clampByte((w.vr * r + w.vg * g + w.vb * bl + w.vo) >> 8);
    }
    if (width & 1) {
        const uint8_t* a = row0 + 8 * static_cast<ptrdiff_t>(pairs);
        const uint8_t* b = row1 + 8 * static_cast<ptrdiff_t>(pairs);
        const int r = (a[0] + b[0]) >> 1;
        const int g = (a[1] + b[1]) >> 1;
        const int bl = (a[2] + b[2]) >> 1;
        u[pairs] = clampByte((w.ur * r + w.ug * g + w.ub * bl + w.uo) >> 8);
        v[pairs] = clampByte((w.vr * r + w.vg * g + w.vb * bl + w.vo) >> 8);
    }
}

}  // namespace qel::video::rgba_rows
