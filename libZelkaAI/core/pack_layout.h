#pragma once

#include <cstddef>
#include <cstdint>

#include "core/build_config.h"

namespace ZAI_NS {

// One packed tensor order: O output channels side by side per block, I input
// channels kept together per lane, and the loop flags.
struct PackLayout {
    uint32_t outer;
    uint32_t inner;
    uint8_t interleave;
    uint8_t channelMajor;
    uint16_t zero;
};
static_assert(sizeof(PackLayout) == 12);
static_assert(offsetof(PackLayout, outer) == 0);
static_assert(offsetof(PackLayout, inner) == 4);
static_assert(offsetof(PackLayout, interleave) == 8);
static_assert(offsetof(PackLayout, channelMajor) == 9);
static_assert(offsetof(PackLayout, zero) == 10);

inline constexpr uint32_t kLayoutNhwc = 0;
inline constexpr uint32_t kLayoutNchw = 1;
inline constexpr uint32_t kLayoutHcwn = 34;
inline constexpr uint32_t kLayoutHwcn = 35;  // no table row: one block of all N
inline constexpr uint32_t kPackLayoutRows = 35;

extern const PackLayout PackLayoutTable[kPackLayoutRows];

// Loops inside a block, outermost first; the block lane is always innermost.
enum class BlockLoopOrder { kHwc, kHcw, kChw };

// Copies src (mode 0: N-H-W-C, mode 1: N-C-H-W) into blocks of O along N (along
// C when transposed) in the given loop order; lanes past the extent are zero.
// dst holds roundup(extent, O) * H * W * other elements.
void permuteBlocks(int mode, BlockLoopOrder order, size_t elementSize, const void* src, void* dst, uint32_t N,
                   uint32_t H, uint32_t W, uint32_t C, uint32_t O, bool transposed, bool keepTail);

// Plain rows from N-C-H-W: [NB][H][W][CB][O][I]. offsets (one per N, or null)
// are subtracted from the values; elementSize 4 reads float offsets, 2 half
// offsets, 1 byte offsets. False on an element size or block it cannot pack.
bool packTiledNchw(size_t elementSize, const void* src, void* dst, uint32_t N, uint32_t H, uint32_t W, uint32_t C,
                   uint32_t O, uint32_t I, bool keepTail, bool alignC4, const void* offsets);
// Interleaved rows from N-C-H-W: [NB][H][CB][W][O][I]; C must be a multiple of I.
bool packInterleavedNchw(size_t elementSize, const void* src, void* dst, uint32_t N, uint32_t H, uint32_t W, uint32_t C,
                         uint32_t O, uint32_t I, bool keepTail, bool alignC4, const void* offsets);

// First N index of block k of NB blocks of O: k * O, and N - O for the last
// block when N >= O and keepTail is clear. Kernels walk the same starts.
inline uint32_t packBlockStart(uint32_t k, uint32_t N, uint32_t O, bool keepTail) {
    const uint32_t start = k * O;
    if (keepTail || N < O || start + O <= N) return start;
    return N - O;
}

}  // namespace ZAI_NS
