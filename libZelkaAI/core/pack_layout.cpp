/*
 * Copies four-dimensional tensors into blocks of O lanes. The public functions check the block
 * sizes and use forElementSize to pick a template for 1, 2 or 4 byte elements; the templates take
 * each block's first index from packBlockStart. They write strictly forwards and step over padding
 * without storing anything, so the caller must hand in a zeroed dst.
 */
#include "core/pack_layout.h"

#include <algorithm>
#include <cstring>

#include "core/element_convert.h"

namespace ZAI_NS {

// The row position is the layout number, so rows cannot be moved or inserted without renumbering.
// Row 20, for example, is {32, 1, 1, 0, 0}: 32 lanes, one input channel per lane, interleaved.
const PackLayout PackLayoutTable[kPackLayoutRows] = {
    {1, 1, 0, 0, 0},  {1, 1, 0, 1, 0},  {24, 4, 0, 1, 0}, {18, 4, 0, 1, 0}, {24, 8, 0, 1, 0}, {18, 8, 0, 1, 0},
    {4, 1, 0, 1, 0},  {32, 1, 0, 0, 0}, {24, 1, 0, 0, 0}, {16, 1, 0, 0, 0}, {12, 1, 0, 0, 0}, {8, 1, 0, 0, 0},
    {4, 1, 0, 0, 0},  {2, 1, 0, 0, 0},  {1, 1, 0, 0, 0},  {16, 2, 0, 0, 0}, {8, 2, 0, 0, 0},  {4, 4, 0, 0, 0},
    {8, 4, 0, 0, 0},  {16, 4, 0, 0, 0}, {32, 1, 1, 0, 0}, {24, 1, 1, 0, 0}, {16, 1, 1, 0, 0}, {12, 1, 1, 0, 0},
    {8, 1, 1, 0, 0},  {4, 1, 1, 0, 0},  {2, 1, 1, 0, 0},  {1, 1, 1, 0, 0},  {8, 2, 1, 0, 0},  {8, 4, 1, 0, 0},
    {16, 4, 1, 0, 0}, {4, 1, 0, 1, 0},  {8, 1, 0, 1, 0},  {1, 1, 0, 0, 0},  {1, 1, 0, 0, 0},
};

namespace {

// Maps an element size to an unsigned type, so plain copies move bit patterns unchanged; only sub
// interprets them as numbers.
template <size_t Size>
struct Bits;
template <>
struct Bits<1> {
    using T = uint8_t;
    // Wraps modulo 256: 3 - 5 gives 254.
    static T sub(T v, const void* offsets, uint32_t n) { return static_cast<T>(v - static_cast<const T*>(offsets)[n]); }
};
template <>
struct Bits<2> {
    using T = uint16_t;
    static T sub(T v, const void* offsets, uint32_t n) {
        return floatToHalfTruncate(halfToFloat(v) - halfToFloat(static_cast<const T*>(offsets)[n]));
    }
};
template <>
struct Bits<4> {
    using T = uint32_t;
    static T sub(T v, const void* offsets, uint32_t n) {
        float f;
        // memcpy reads the bits as a float without breaking the aliasing rules.
        std::memcpy(&f, &v, sizeof f);
        f -= static_cast<const float*>(offsets)[n];
        std::memcpy(&v, &f, sizeof v);
        return v;
    }
};

// Blocks run along N, or along C when transposed; extent is the size of that dimension and other
// that of its counterpart. The order argument only rearranges the three outer loops, while the
// lanes stay innermost.
template <size_t Size>
void permuteT(int mode, BlockLoopOrder order, const void* srcRaw, void* dstRaw, uint32_t N, uint32_t H, uint32_t W,
              uint32_t C, uint32_t O, bool transposed, bool keepTail) {
    using T = typename Bits<Size>::T;
    const T* src = static_cast<const T*>(srcRaw);
    T* dst = static_cast<T*>(dstRaw);
    const uint32_t extent = transposed ? C : N;
    const uint32_t other = transposed ? N : C;
    auto at = [&](uint32_t b, uint32_t k, uint32_t h, uint32_t w) -> T {
        const uint64_t n = transposed ? k : b;
        const uint64_t c = transposed ? b : k;
        // Transposed-convolution weights also turn the kernel round.
        const uint64_t hh = transposed ? H - 1 - h : h;
        const uint64_t ww = transposed ? W - 1 - w : w;
        // With H = W = 3 and C = 4, element n 1, h 0, w 2, c 3 is at ((1*3+0)*3+2)*4+3 = 47 in
        // mode 0 and at ((1*4+3)*3+0)*3+2 = 65 in mode 1.
        const uint64_t index = mode == 0 ? ((n * H + hh) * W + ww) * C + c : ((n * C + c) * H + hh) * W + ww;
        return src[index];
    };
    uint64_t out = 0;
    for (uint32_t k = 0; static_cast<uint64_t>(k) * O < extent; ++k) {
        // With extent 10 and O 4, keepTail gives starts 0, 4, 8 and a last block of 2 real lanes.
        // Without it the starts are 0, 4, 6: the last block is full and repeats channels 6 and 7.
        // An extent below O gives one partial block either way.
        const uint32_t start = packBlockStart(k, extent, O, keepTail);
        const uint32_t real = std::min(start + O, extent) - start;
        auto lanes = [&](uint32_t ch, uint32_t h, uint32_t w) {
            for (uint32_t lane = 0; lane < real; ++lane) dst[out++] = at(start + lane, ch, h, w);
            out += O - real;  // the buffer is zeroed
        };
        switch (order) {
            case BlockLoopOrder::kHwc:
                for (uint32_t h = 0; h < H; ++h)
                    for (uint32_t w = 0; w < W; ++w)
                        for (uint32_t ch = 0; ch < other; ++ch) lanes(ch, h, w);
                break;
            case BlockLoopOrder::kHcw:
                for (uint32_t h = 0; h < H; ++h)
                    for (uint32_t ch = 0; ch < other; ++ch)
                        for (uint32_t w = 0; w < W; ++w) lanes(ch, h, w);
                break;
            case BlockLoopOrder::kChw:
                for (uint32_t ch = 0; ch < other; ++ch)
                    for (uint32_t h = 0; h < H; ++h)
                        for (uint32_t w = 0; w < W; ++w) lanes(ch, h, w);
                break;
        }
    }
}

// 5 becomes 8, while 8 stays 8.
uint32_t roundUp4(uint32_t v) { return (v + 3u) & ~3u; }

template <size_t Size>
void tiledT(const void* srcRaw, void* dstRaw, uint32_t N, uint32_t H, uint32_t W, uint32_t C, uint32_t O, uint32_t I,
            bool keepTail, bool alignC4, const void* offsets) {
    using T = typename Bits<Size>::T;
    const T* src = static_cast<const T*>(srcRaw);
    T* dst = static_cast<T*>(dstRaw);
    uint64_t out = 0;
    // The product is taken in 64 bits, since in 32 bits it could wrap near the top of the range
    // and the loop would not end.
    for (uint32_t k = 0; static_cast<uint64_t>(k) * O < N; ++k) {
        const uint32_t start = packBlockStart(k, N, O, keepTail);
        const uint32_t real = std::min(start + O, N) - start;
        for (uint32_t h = 0; h < H; ++h) {
            for (uint32_t w = 0; w < W; ++w) {
                for (uint32_t c0 = 0; c0 < C; c0 += I) {
                    const uint32_t group = std::min(I, C - c0);
                    // With C = 6 and I = 4 the second group has 2 channels. It takes 2 elements
                    // per lane, or 4 with alignC4, the last 2 being padding.
                    const uint32_t written = (alignC4 && I >= 2) ? I : group;
                    for (uint32_t lane = 0; lane < O; ++lane) {
                        if (lane < real) {
                            const uint32_t n = start + lane;
                            for (uint32_t i = 0; i < group; ++i) {
                                const T v = src[((static_cast<uint64_t>(n) * C + c0 + i) * H + h) * W + w];
                                // The offset is picked by n, not by lane, so a last block that
                                // starts early still subtracts the right one.
                                dst[out + i] = offsets != nullptr ? Bits<Size>::sub(v, offsets, n) : v;
                            }
                        }
                        // Advances for lanes past real as well, so every block has the same size.
                        out += written;
                    }
                }
                // Single-channel groups are padded here, once per position: C = 6 and O = 8 skip
                // (8 - 6) * 8 = 16 elements. Larger groups got their padding through written.
                if (alignC4 && I == 1) out += static_cast<uint64_t>(roundUp4(C) - C) * O;
            }
        }
    }
}

template <size_t Size>
void interleavedT(const void* srcRaw, void* dstRaw, uint32_t N, uint32_t H, uint32_t W, uint32_t C, uint32_t O,
                  uint32_t I, bool keepTail, bool alignC4, const void* offsets) {
    using T = typename Bits<Size>::T;
    const T* src = static_cast<const T*>(srcRaw);
    T* dst = static_cast<T*>(dstRaw);
    uint64_t out = 0;
    for (uint32_t k = 0; static_cast<uint64_t>(k) * O < N; ++k) {
        const uint32_t start = packBlockStart(k, N, O, keepTail);
        const uint32_t real = std::min(start + O, N) - start;
        for (uint32_t h = 0; h < H; ++h) {
            for (uint32_t c0 = 0; c0 < C; c0 += I) {
                for (uint32_t w = 0; w < W; ++w) {
                    for (uint32_t lane = 0; lane < O; ++lane) {
                        if (lane < real) {
                            const uint32_t n = start + lane;
                            for (uint32_t i = 0; i < I; ++i) {
                                const T v = src[((static_cast<uint64_t>(n) * C + c0 + i) * H + h) * W + w];
                                dst[out + i] = offsets != nullptr ? Bits<Size>::sub(v, offsets, n) : v;
                            }
                        }
                        out += I;
                    }
                }
            }
            // The padding comes once per h, after all groups, and so spans the full width: C = 6,
            // W = 5, O = 8 skip 2 * 5 * 8 = 80 elements.
            if (alignC4) out += static_cast<uint64_t>(roundUp4(C) - C) * W * O;
        }
    }
}

// Runs body.template operator()<Size>() for the element sizes the packers
// know; false for any other.
template <typename Body>
bool forElementSize(size_t elementSize, Body&& body) {
    switch (elementSize) {
        case 1:
            body.template operator()<1>();
            return true;
        case 2:
            body.template operator()<2>();
            return true;
        case 4:
            body.template operator()<4>();
            return true;
        default:
            return false;
    }
}

}  // namespace

void permuteBlocks(int mode, BlockLoopOrder order, size_t elementSize, const void* src, void* dst, uint32_t N,
                   uint32_t H, uint32_t W, uint32_t C, uint32_t O, bool transposed, bool keepTail) {
    // A block size of 0 would never advance the block loop. An element size other than 1, 2 or 4
    // also leaves dst untouched.
    if (O == 0) return;
    forElementSize(elementSize,
                   [&]<size_t Size>() { permuteT<Size>(mode, order, src, dst, N, H, W, C, O, transposed, keepTail); });
}

bool packTiledNchw(size_t elementSize, const void* src, void* dst, uint32_t N, uint32_t H, uint32_t W, uint32_t C,
                   uint32_t O, uint32_t I, bool keepTail, bool alignC4, const void* offsets) {
    if (O == 0 || I == 0) return false;
    return forElementSize(elementSize,
                          [&]<size_t Size>() { tiledT<Size>(src, dst, N, H, W, C, O, I, keepTail, alignC4, offsets); });
}

bool packInterleavedNchw(size_t elementSize, const void* src, void* dst, uint32_t N, uint32_t H, uint32_t W, uint32_t C,
                         uint32_t O, uint32_t I, bool keepTail, bool alignC4, const void* offsets) {
    // A partial channel group would read past the source.
    if (O == 0 || I == 0 || C % I != 0) return false;
    return forElementSize(elementSize, [&]<size_t Size>() {
        interleavedT<Size>(src, dst, N, H, W, C, O, I, keepTail, alignC4, offsets);
    });
}

}  // namespace ZAI_NS
