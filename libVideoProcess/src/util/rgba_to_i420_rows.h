#pragma once

#include <cstdint>

// Row kernels of ConvertRGBAToI420: a plain reference, an SSE2 variant (part
// of every x86-64 processor), an AVX2 and an AVX-512 BW variant, all giving
// the same bytes.
namespace qel::video::rgba_rows {

struct Weights {
    int yr, yg, yb, yo;
    int ur, ug, ub, uo;
    int vr, vg, vb, vo;
};

// The weights of colourSpaceFor(matrix, range).
const Weights& weightsFor(int range, int matrix);

// The weights (r, g, b, 0) of one pixel as bytes, for the wide rows' byte
// multiply-adds.
constexpr uint32_t pixelByteWeights(int r, int g, int b) {
    return static_cast<uint32_t>(r & 0xff) | (static_cast<uint32_t>(g & 0xff) << 8) |
           (static_cast<uint32_t>(b & 0xff) << 16);
}

// One luma row of width pixels.
void lumaRowRef(const uint8_t* src, uint8_t* y, int width, Weights w);
// One chroma row from two source rows (the same row twice for an odd last
// row); an odd last column averages its two pixels.
void chromaRowRef(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width, Weights w);

void lumaRowSse2(const uint8_t* src, uint8_t* y, int width, Weights w);
void chromaRowSse2(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width, Weights w);

// Only on processors where hasAvx2() is true.
void lumaRowAvx2(const uint8_t* src, uint8_t* y, int width, Weights w);
void chromaRowAvx2(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width, Weights w);

// Only where hasAvx512bw() and hasAvx2() are true.
void lumaRowAvx512(const uint8_t* src, uint8_t* y, int width, Weights w);
void chromaRowAvx512(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width, Weights w);

// The processor and operating system support AVX2, as the runtime's CPU
// record says at this call (tests narrow it with ScopedCpuFeatureMask).
bool hasAvx2();
bool hasAvx512bw();

struct RowKernels {
    void (*luma)(const uint8_t* src, uint8_t* y, int width, Weights w);
    void (*chroma)(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int width, Weights w);
};

// The widest variant the given processor runs.
RowKernels selectRowKernels(bool avx2, bool avx512bw = false);
// selectRowKernels for this processor, read at each call.
RowKernels activeRowKernels();

}  // namespace qel::video::rgba_rows
