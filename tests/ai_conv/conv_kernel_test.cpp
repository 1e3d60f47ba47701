// Every convolution kernel on a table of shapes, run on its own path
// whatever the selection would pick: bit-exact against a scalar oracle that
// adds in the kernel's order (multiply then add for SSE, fmaf for FMA) where
// that order is fixed, against a double-precision naive convolution
// elsewhere. Output channels below, equal to and not a multiple of the
// block, wide maps, pads, dilation 2 and 8-bit input; NaN canaries after the
// output must survive.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "conv_fixture.h"
#include "core/cpu_info.h"

namespace convtest {
namespace {

using K = x86::ConvKernelId;

// AVX2 with FMA and AVX with FMA are kept apart because a processor can have AVX and FMA without
// AVX2.
enum class Isa { kSse, kAvx2Fma, kAvxFma };

// How a kernel's results are checked.
enum class Check {
  kExact,         // every output in `order` with `arith`
  kThreeByThree,  // 3x3 stride-1 kernels: four-wide pixels ky-ic-kx, single pixels ky-kx-ic
  kEdgeMulAdd,    // x86 general 4-channel: edge pixels multiply-add, interior FMA
  kNear,          // order not fixed: double-precision reference
};

// One row per kernel. It drives both parameterized tests and is compared with the kernel list by
// EveryListedKernelHasATestRow.
struct KernelSpec {
  K id;
  Isa isa;
  Check check;
  // Read only by kExact; the other checks derive the order from the pixel's position or do not
  // need one.
  Order order;
  // Read by kExact and kThreeByThree. kEdgeMulAdd picks the rounding per pixel, and kNear ignores
  // it.
  Arith arith;
  std::vector<Geometry> shapes;
};

// Kernel height comes before width, but strides and dilations come width first: a tail of 2, 1 for
// the strides steps two columns across and one row down.
Geometry G(int inH, int inW, int inC, int outC, int kH, int kW, int pL, int pR, int pT, int pB, int sW, int sH,
           int dW = 1, int dH = 1) {
  Geometry g;
  g.inH = inH, g.inW = inW, g.inC = inC, g.outC = outC, g.kH = kH, g.kW = kW;
  g.pL = pL, g.pR = pR, g.pT = pT, g.pB = pB, g.sW = sW, g.sH = sH, g.dW = dW, g.dH = dH;
  return g;
}
Geometry pw(int h, int w, int ic, int oc) { return G(h, w, ic, oc, 1, 1, 0, 0, 0, 0, 1, 1); }
// Pad 1 on all sides keeps the map size, so the input width given here is also the output width.
Geometry s1(int h, int w, int ic, int oc) { return G(h, w, ic, oc, 3, 3, 1, 1, 1, 1, 1, 1); }
// Halves an even map: width 16 gives (16 + 2 - 3) / 2 + 1 = 8.
Geometry s2(int h, int w, int ic, int oc) { return G(h, w, ic, oc, 3, 3, 1, 1, 1, 1, 2, 2); }

// b is the kernel's output block. For b = 8 the output channels are 8, 11, 16, 9 and 23, that is
// whole blocks and remainders of 3, 1 and 7. The widths run from 2 to 40, so short rows are
// covered as well as long ones.
std::vector<Geometry> pointwiseShapes(int b) {
  return {pw(1, 7, 5, b), pw(3, 5, 9, b + 3), pw(2, 3, 1, 2 * b), pw(4, 40, 16, b + 1), pw(1, 2, 3, 3 * b - 1)};
}
// The widths 10, 8, 4, 33 and 3 matter to kThreeByThree, which expects groups of four pixels only
// in rows wider than 4. They give rows with leftover pixels, rows made of whole groups, and rows
// of single pixels only.
std::vector<Geometry> threeByThreeShapes(int b) {
  return {s1(5, 10, 3, b), s1(4, 8, 2, b + 4), s1(1, 4, 5, b), s1(6, 33, 4, 2 * b + 1), s1(3, 3, 1, b - 1)};
}
// Besides stride 2 and a 5x5 kernel, this covers a map that is one pixel wide, and pads that leave
// pixels without a tap. With left pad 3 the first pixel of the fifth shape reads columns -3 to -1,
// so its sum is the bias alone; the padded 1x1 shape has a whole border of such pixels.
std::vector<Geometry> generalShapes(int b) {
  return {G(9, 11, 3, b, 3, 3, 1, 1, 1, 1, 2, 2),     G(7, 9, 5, b + 2, 5, 5, 2, 2, 2, 2, 1, 1),
          G(6, 20, 4, 2 * b, 1, 1, 0, 0, 0, 0, 2, 2), G(5, 3, 2, b - 1 > 1 ? b - 1 : 2, 3, 3, 0, 0, 0, 0, 1, 1),
          G(6, 14, 3, b, 3, 3, 3, 1, 3, 1, 2, 1),     G(4, 8, 6, b + 1, 1, 1, 1, 1, 1, 1, 1, 1)};
}
// The shapes dilate both axes, only the width, only the height, and lastly a 1x1 kernel, whose
// single tap dilation cannot move. In the first, dilation 2 stretches three taps over five pixels,
// so pad 2 keeps the map size.
std::vector<Geometry> dilatedShapes(int b) {
  return {G(10, 12, 3, b, 3, 3, 2, 2, 2, 2, 1, 1, 2, 2), G(9, 13, 4, 2 * b, 3, 3, 2, 1, 1, 2, 2, 1, 2, 1),
          G(8, 30, 2, b, 3, 3, 0, 0, 1, 1, 1, 1, 1, 2), G(7, 9, 5, b, 1, 1, 0, 0, 0, 0, 1, 1, 2, 2)};
}
// For b = 8 the output channels are 8, 11, 16, 7, 5 and 8, covering less than a block, whole
// blocks and a remainder. The last shape has no top pad but a bottom pad of 1, so mixing up the
// two is noticed.
std::vector<Geometry> firstLayerShapes(int ic, int b) {
  return {s2(16, 16, ic, b),   s2(12, 12, ic, b + 3),
          s2(6, 8, ic, 2 * b), s2(8, 40, ic, b - 1 > 0 ? b - 1 : 1),
          s2(10, 12, ic, 5),   G(9, 11, ic, b, 3, 3, 1, 1, 0, 1, 2, 2)};
}

// The list is taken by value, so the caller's shapes are not changed.
std::vector<Geometry> withShape(std::vector<Geometry> shapes, const Geometry& g) {
  shapes.push_back(g);
  return shapes;
}

std::vector<KernelSpec> kernelSpecs() {
  const Order kxic = Order::kKyKxIc, ickx = Order::kKyIcKx;
  const Arith ma = Arith::kMulAdd, fma = Arith::kFma;
  // The first shape of each row is also the only one the activation test runs, so reordering a
  // list changes what that test covers. Kernels with Oc1 in their name are given only shapes with
  // a single output channel.
  std::vector<KernelSpec> s = {
      {K::kConvKernel1x1Oc4Sse, Isa::kSse, Check::kExact, kxic, ma, pointwiseShapes(4)},
      {K::kConvKernel1x1Oc8Sse, Isa::kSse, Check::kExact, kxic, ma, pointwiseShapes(8)},
      {K::kConvKernel1x1Oc12Sse, Isa::kSse, Check::kExact, kxic, ma, pointwiseShapes(12)},
      {K::kConvKernel1x1Oc8Avx2, Isa::kAvx2Fma, Check::kExact, kxic, fma, pointwiseShapes(8)},
      {K::kConvKernel1x1Oc16Avx2, Isa::kAvx2Fma, Check::kExact, kxic, fma, pointwiseShapes(16)},
      {K::kConvKernel3x3s1Oc4Sse, Isa::kSse, Check::kThreeByThree, kxic, ma, threeByThreeShapes(4)},
      {K::kConvKernel3x3s1Oc8Sse, Isa::kSse, Check::kThreeByThree, kxic, ma, threeByThreeShapes(8)},
      {K::kConvKernel3x3s1Oc8Avx2, Isa::kAvx2Fma, Check::kThreeByThree, kxic, fma, threeByThreeShapes(8)},
      {K::kConvKernel3x3s1Oc16Avx2, Isa::kAvx2Fma, Check::kThreeByThree, kxic, fma, threeByThreeShapes(16)},
      {K::kConvKernel3x3s2In1Oc4Sse, Isa::kSse, Check::kNear, kxic, ma, firstLayerShapes(1, 4)},
      {K::kConvKernel3x3s2In1Oc8Avx2, Isa::kAvx2Fma, Check::kNear, kxic, fma, firstLayerShapes(1, 8)},
      {K::kConvKernel3x3s2In3Oc4Sse, Isa::kSse, Check::kNear, kxic, ma, firstLayerShapes(3, 4)},
      {K::kConvKernel3x3s2In3Oc8Sse, Isa::kSse, Check::kNear, kxic, ma, firstLayerShapes(3, 8)},
      {K::kConvKernel3x3s2In3Oc12Sse, Isa::kSse, Check::kNear, kxic, ma, firstLayerShapes(3, 12)},
      {K::kConvKernel3x3s2In3Oc8Avx2, Isa::kAvx2Fma, Check::kNear, kxic, fma, firstLayerShapes(3, 8)},
      {K::kConvKernelRef,
       Isa::kSse,
       Check::kExact,
       kxic,
       ma,
       {G(9, 9, 5, 3, 3, 3, 2, 2, 2, 2, 1, 1, 2, 2), G(6, 7, 3, 2, 2, 3, 1, 0, 0, 1, 2, 1), pw(3, 3, 4, 5)}},
      {K::kConvKernelOc1Sse,
       Isa::kSse,
       Check::kNear,
       kxic,
       ma,
       {pw(2, 10, 32, 1), s1(5, 10, 2, 1), G(7, 9, 3, 1, 5, 5, 2, 2, 2, 2, 2, 2),
        G(4, 12, 5, 1, 3, 3, 0, 0, 0, 0, 1, 1), G(3, 2, 3, 1, 3, 3, 4, 4, 1, 1, 1, 1)}},
      {K::kConvKernelOc1Avx2,
       Isa::kAvx2Fma,
       Check::kNear,
       kxic,
       fma,
       {pw(2, 10, 32, 1), s1(5, 10, 9, 1), G(7, 13, 8, 1, 5, 5, 2, 2, 2, 2, 2, 2), pw(1, 1, 560, 1)}},
      {K::kConvKernel3x1Oc1Sse,
       Isa::kSse,
       Check::kExact,
       kxic,
       ma,
       {G(6, 13, 1, 1, 3, 1, 0, 0, 1, 1, 1, 1), G(6, 13, 1, 1, 3, 1, 1, 1, 0, 2, 1, 1),
        G(6, 13, 1, 1, 3, 1, 0, 0, 1, 1, 2, 1), G(2, 3, 1, 1, 3, 1, 0, 0, 1, 1, 1, 2)}},
      {K::kConvKernel3x1Oc1Avx2,
       Isa::kAvx2Fma,
       Check::kNear,
       kxic,
       fma,
       {G(6, 21, 1, 1, 3, 1, 0, 0, 1, 1, 1, 1), G(6, 13, 1, 1, 3, 1, 0, 0, 1, 1, 2, 1)}},
      {K::kConvKernel1x3Oc1Sse,
       Isa::kSse,
       Check::kExact,
       kxic,
       ma,
       {G(4, 13, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1), G(3, 6, 1, 1, 1, 3, 0, 0, 0, 0, 1, 2)}},
      {K::kConvKernel1x3Oc1Avx2,
       Isa::kAvx2Fma,
       Check::kNear,
       kxic,
       fma,
       {G(4, 29, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1), G(3, 6, 1, 1, 1, 3, 0, 0, 0, 0, 1, 2)}},
      {K::kConvKernelGeneralOc4Sse, Isa::kSse, Check::kExact, kxic, ma, withShape(generalShapes(4), pw(1, 1, 320, 3))},
      {K::kConvKernelGeneralOc8Sse, Isa::kSse, Check::kExact, kxic, ma, generalShapes(8)},
      {K::kConvKernelGeneralOc8Avx2, Isa::kAvx2Fma, Check::kExact, kxic, fma, generalShapes(8)},
      {K::kConvKernelGeneralOc16Avx2, Isa::kAvx2Fma, Check::kExact, kxic, fma, generalShapes(16)},
      {K::kConvKernelDilatedOc4Sse, Isa::kSse, Check::kExact, kxic, ma, dilatedShapes(4)},
      {K::kConvKernelDilatedOc8Sse, Isa::kSse, Check::kExact, kxic, ma, dilatedShapes(8)},
      {K::kConvKernelDilatedOc8Avx2, Isa::kAvx2Fma, Check::kExact, kxic, fma, dilatedShapes(8)},
      {K::kConvKernelDilatedOc16Avx2, Isa::kAvx2Fma, Check::kExact, kxic, fma, dilatedShapes(16)},
      {K::kX86ConvKernel1x1Oc16,
       Isa::kAvxFma,
       Check::kExact,
       kxic,
       fma,
       {pw(1, 7, 5, 16), pw(2, 2, 32, 10), pw(3, 5, 9, 48), pw(1, 1, 560, 80)}},
      {K::kX86ConvKernel1x1Oc4,
       Isa::kAvxFma,
       Check::kExact,
       kxic,
       fma,
       {pw(1, 7, 5, 4), pw(4, 8, 32, 4), pw(3, 5, 9, 3), pw(2, 13, 16, 6), pw(1, 1, 40, 2)}},
      {K::kX86ConvKernel1x1Oc24,
       Isa::kAvxFma,
       Check::kExact,
       kxic,
       fma,
       {pw(1, 7, 5, 24), pw(2, 12, 16, 240), pw(3, 4, 9, 20)}},
      {K::kX86ConvKernel1x1Oc32,
       Isa::kAvxFma,
       Check::kExact,
       kxic,
       fma,
       {pw(1, 7, 5, 32), pw(4, 8, 16, 64), pw(3, 4, 9, 27), pw(2, 6, 8, 192)}},
      {K::kX86ConvKernel3x3s1Oc16,
       Isa::kAvxFma,
       Check::kExact,
       ickx,
       fma,
       {s1(4, 6, 3, 160), s1(5, 9, 2, 16), s1(3, 4, 4, 12), G(6, 7, 3, 16, 3, 3, 1, 0, 0, 2, 1, 2)}},
      {K::kX86ConvKernel3x3s1Oc24,
       Isa::kAvxFma,
       Check::kExact,
       ickx,
       fma,
       {s1(4, 7, 3, 48), s1(5, 5, 2, 24), s1(3, 4, 4, 20)}},
      {K::kX86ConvKernel3x3s1Oc4,
       Isa::kAvxFma,
       Check::kExact,
       ickx,
       fma,
       {s1(4, 13, 3, 4), s1(5, 6, 2, 6), s1(3, 8, 4, 3), s1(3, 4, 2, 2), s1(4, 9, 3, 40)}},
      {K::kX86ConvKernel3x3s2Oc16,
       Isa::kAvxFma,
       Check::kExact,
       ickx,
       fma,
       {s2(12, 12, 3, 32), s2(9, 14, 4, 16), s2(10, 10, 5, 13), G(11, 17, 2, 16, 3, 3, 1, 1, 0, 0, 2, 1)}},
      {K::kX86ConvKernel3x3s2d2Oc4,
       Isa::kAvxFma,
       Check::kExact,
       ickx,
       fma,
       {G(14, 24, 3, 4, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2), G(10, 13, 2, 3, 3, 3, 2, 1, 1, 1, 2, 1, 2, 1),
        G(9, 10, 3, 2, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2)}},
      {K::kX86ConvKernel3x3s1GeneralOc16,
       Isa::kAvxFma,
       Check::kExact,
       kxic,
       fma,
       {G(10, 10, 3, 16, 3, 3, 2, 2, 2, 2, 1, 1, 2, 2), G(7, 9, 2, 32, 3, 3, 0, 2, 1, 0, 1, 2),
        G(6, 11, 3, 10, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1)}},
      {K::kX86ConvKernel3x3GeneralOc4,
       Isa::kAvxFma,
       Check::kEdgeMulAdd,
       kxic,
       fma,
       {s2(12, 16, 3, 2), G(9, 21, 3, 3, 3, 3, 0, 0, 0, 0, 1, 1), G(12, 26, 2, 4, 3, 3, 3, 2, 2, 1, 2, 2, 2, 1),
        G(7, 9, 3, 4, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1)}},
      {K::kX86ConvKernel3x3s1In3Oc1,
       Isa::kAvxFma,
       Check::kExact,
       ickx,
       fma,
       {s1(4, 100, 3, 1), s1(3, 48, 3, 1), G(5, 60, 3, 1, 3, 3, 1, 0, 1, 1, 1, 1)}},
      {K::kX86ConvKernelFirstLayerOc16,
       Isa::kAvxFma,
       Check::kExact,
       ickx,
       fma,
       {s2(16, 16, 3, 36), s2(12, 12, 3, 32), s2(10, 14, 1, 16), s2(8, 10, 3, 12),
        G(9, 11, 3, 16, 3, 3, 0, 1, 0, 1, 2, 2)}},
      {K::kX86ConvKernel3x3s1In4Oc3,
       Isa::kAvxFma,
       Check::kExact,
       ickx,
       fma,
       {s1(4, 64, 4, 3), s1(3, 32, 4, 3), G(4, 33, 4, 3, 3, 3, 1, 0, 1, 1, 1, 1)}},
  };
  return s;
}

bool isaAvailable(Isa isa) {
  switch (isa) {
    case Isa::kSse:
      return true;
    case Isa::kAvx2Fma:
      return hasAvx2Fma();
    case Isa::kAvxFma:
      return hasAvxFma();
  }
  return false;
}

// Kernels named here get a second run per shape on a byte input. One left out is still tested on
// floats, but its byte path goes unchecked.
bool usesU8(K id) {
  switch (id) {
    case K::kConvKernel3x3s2In1Oc4Sse:
    case K::kConvKernel3x3s2In1Oc8Avx2:
    case K::kConvKernel3x3s2In3Oc4Sse:
    case K::kConvKernel3x3s2In3Oc8Sse:
    case K::kConvKernel3x3s2In3Oc12Sse:
    case K::kConvKernel3x3s2In3Oc8Avx2:
    case K::kX86ConvKernelFirstLayerOc16:
      return true;
    default:
      return false;
  }
}

// The text follows G()'s argument order, so a failing shape can be copied back from the trace;
// strides and dilations print width first.
std::string label(const Geometry& g) {
  char b[160];
  std::snprintf(b, sizeof b, "%dx%dx%d->%d k%dx%d p%d,%d,%d,%d s%d,%d d%d,%d", g.inH, g.inW, g.inC, g.outC, g.kH, g.kW,
                g.pL, g.pR, g.pT, g.pB, g.sW, g.sH, g.dW, g.dH);
  return b;
}

// The x86 general 4-channel kernel's split of a row into edge and tiles.
bool tiledInterior(const Geometry& g, int outW, int x) {
  // Left pad divided by stride, rounded up, is the number of pixels whose first tap falls in the
  // padding: pad 3 with stride 2 gives 2, as pixels 0 and 1 start at columns -3 and -1.
  int left = (g.pL + g.sW - 1) / g.sW;
  if (left > outW) left = outW;
  int end = outW - (g.pR + g.sW - 1) / g.sW;
  if (end < left) end = left;
  // Only whole tiles of six count. For an output 9 wide with pad 1 and stride 1, left is 1 and end
  // is 8, so the tile covers pixels 1 to 6. Pixel 7 has all its taps inside the input but is still
  // expected to round like an edge pixel.
  const int tilesEnd = left + 6 * ((end - left) / 6);
  return x >= left && x < tilesEnd;
}

// Runs one kernel on one fixture and compares every output.
void checkKernel(const KernelSpec& spec, ConvFixture& f, int act, float alpha) {
  // A failed ASSERT leaves only this helper, so the calling test goes on to its next shape or its
  // flag checks.
  ASSERT_TRUE(f.reshaped());
  ASSERT_TRUE(x86::runConvKernel(f.layer(), spec.id));
  ASSERT_TRUE(f.canariesIntact()) << "store past the output";
  const Geometry& g = f.geometry();
  const int H = f.outH(), W = f.outW(), C = g.outC;
  // The limit is strictly above 4: a row of 4 has no group and a row of 5 has one. For W = 10
  // pixels 0 to 7 are grouped and 8 and 9 are single.
  const int groupEnd = W > 4 ? 4 * (W / 4) : 0;
  int bad = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < C; ++c) {
        const float got = f.result()[(size_t(y) * W + x) * C + c];
        float want = 0.0f;
        bool ok = false;
        switch (spec.check) {
          case Check::kExact:
            want = f.oracle(y, x, c, spec.order, spec.arith, act, alpha);
            // Plain equality rejects NaN, so an output left unwritten fails here; it does treat 0
            // and -0 as equal.
            ok = got == want;
            break;
          case Check::kThreeByThree:
            // The same taps are added in a different sequence on each side of groupEnd, which can
            // change the last bits, so one order for the whole row would report false mismatches.
            want = f.oracle(y, x, c, x < groupEnd ? Order::kKyIcKx : Order::kKyKxIc, spec.arith, act, alpha);
            ok = got == want;
            break;
          case Check::kEdgeMulAdd:
            want = f.oracle(y, x, c, Order::kKyKxIc, tiledInterior(g, W, x) ? Arith::kFma : Arith::kMulAdd, act, alpha);
            ok = got == want;
            break;
          case Check::kNear: {
            double mag = 0.0;
            const double ref = f.naive(y, x, c, &mag);
            // The activations used have a slope of at most one, so the tolerance taken from the
            // raw sum still bounds the error after them.
            want = ConvFixture::activate(float(ref), act, alpha);
            // The first part grows with the terms and the second keeps a floor for tiny sums:
            // magnitude 20 allows about 0.0002. A NaN fails this comparison too.
            ok = std::fabs(double(got) - double(want)) <= 1e-5 * mag + 1e-6;
            break;
          }
        }
        // The count goes on past three, so the log stays short while the final check still reports
        // the total.
        if (!ok && ++bad <= 3)
          ADD_FAILURE() << "output (" << y << ", " << x << ", " << c << "): got " << got << " want " << want;
      }
  EXPECT_EQ(bad, 0);
}

// Kernels this processor cannot execute are skipped, each under its own name.
class ConvKernel : public ::testing::TestWithParam<KernelSpec> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps GoogleTest from entering the test body, so no unsupported
    // instruction is executed.
    if (!isaAvailable(GetParam().isa))
      GTEST_SKIP() << "the processor lacks the instruction set of " << x86::convKernelName(GetParam().id);
  }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KernelSpec. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const KernelSpec& spec, std::ostream* os) { *os << x86::convKernelName(spec.id); }

TEST_P(ConvKernel, MatchesItsOracle) {
  const KernelSpec& spec = GetParam();
  // Seeds are fixed, so a failure repeats. Each fixture takes the next one, and kernels with a
  // byte run use two per shape.
  uint32_t seed = 7;
  for (const Geometry& g : spec.shapes) {
    SCOPED_TRACE(label(g));
    ConvFixture f(g, 0, 0.0f, false, false, seed++);
    checkKernel(spec, f, 0, 0.0f);
    if (usesU8(spec.id)) {
      SCOPED_TRACE("8-bit input");
      ConvFixture u(g, 0, 0.0f, false, true, seed++);
      checkKernel(spec, u, 0, 0.0f);
    }
  }
}

// Each fusing family applies what it may take over and flags it; others
// leave the follower alone and store raw sums.
TEST_P(ConvKernel, FusedActivationsAreAppliedAndFlagged) {
  struct ActCase {
    int kind;
    float alpha;
  };
  // Kinds 1, 2 and 6 may be fused. Kind 5 is the counterexample that each kernel must leave to the
  // follower.
  const ActCase acts[] = {{1, 0.0f}, {2, 0.25f}, {6, 0.1f}, {5, 0.0f}};
  const KernelSpec& spec = GetParam();
  const std::string name = x86::convKernelName(spec.id);
  const bool none = spec.id == K::kConvKernelRef || spec.id == K::kConvKernelOc1Sse || spec.id == K::kConvKernelOc1Avx2;
  // The kernel's name decides its family here, so renaming a kernel can change what this test
  // expects of it.
  const bool reluOnly = name.rfind("x86", 0) == 0;
  const bool setsApplied = reluOnly || name.rfind("convKernel1x1", 0) == 0;
  for (const ActCase& a : acts) {
    SCOPED_TRACE(a.kind);
    ConvFixture f(spec.shapes.front(), a.kind, a.alpha, false, false, 3);
    // A kernel whose name starts with x86 takes over kind 1 only; the rest, apart from those in
    // none, also take 2 and 6.
    const bool fused = !none && (a.kind == 1 || (!reluOnly && (a.kind == 2 || a.kind == 6)));
    // The follower itself is never run here, so when nothing is fused the output has to equal the
    // raw sum, which is what kind 0 selects.
    checkKernel(spec, f, fused ? a.kind : 0, a.alpha);
    x86::Activation* act = f.activation();
    ASSERT_NE(act, nullptr);
    // A fusing kernel raises exactly one of the two flags: applied for the x86 and 1x1 families,
    // disabled for the others. Without fusion both must stay 0.
    EXPECT_EQ(act->applied, fused && setsApplied ? 1 : 0);
    EXPECT_EQ(act->disabled, fused && !setsApplied ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(ConvKernels, ConvKernel, ::testing::ValuesIn(kernelSpecs()),
                         [](const ::testing::TestParamInfo<KernelSpec>& row) {
                           // The suffix becomes part of the test name, so kernel names must be
                           // unique and use only characters GoogleTest accepts.
                           return std::string(x86::convKernelName(row.param.id));
                         });

// A kernel added to the list without a row here would go untested; a row
// whose instruction set differs from the list's would be skipped or run on
// the wrong processors.
TEST(ConvKernels, EveryListedKernelHasATestRow) {
  std::set<K> rows;
  for (const KernelSpec& spec : kernelSpecs()) {
    SCOPED_TRACE(x86::convKernelName(spec.id));
    // insert() reports false in second when the id is already in the set, which exposes a row
    // copied without changing its id.
    EXPECT_TRUE(rows.insert(spec.id).second) << "listed twice";
    const x86::ConvKernelInfo* info = x86::convKernelInfo(spec.id);
    ASSERT_NE(info, nullptr);
    // Anything other than the two named sets counts as SSE, so a new ConvIsa value needs its own
    // branch here.
    const Isa listed = info->isa == x86::ConvIsa::kAvx2Fma  ? Isa::kAvx2Fma
                       : info->isa == x86::ConvIsa::kAvxFma ? Isa::kAvxFma
                                                            : Isa::kSse;
    EXPECT_EQ(listed, spec.isa);
  }
  // The ids are walked from 1 up to kCount, so value 0 needs no row.
  for (int32_t i = 1; i < static_cast<int32_t>(K::kCount); ++i)
    EXPECT_EQ(rows.count(static_cast<K>(i)), 1u) << x86::convKernelName(static_cast<K>(i));
}

// A repeated run gives the same bits without repacking the weights again.
TEST(ConvKernels, SecondRunReusesThePackedWeights) {
  // Twenty output channels are two blocks of eight and a remainder of four, so both full and
  // partial blocks are run twice.
  ConvFixture f(pw(3, 5, 9, 20));
  ASSERT_TRUE(x86::runConvKernel(f.layer(), K::kConvKernel1x1Oc8Sse));
  const std::vector<float> first(f.result(), f.result() + f.resultCount());
  // Taken after the first run, when the weights are already packed; the same address after the
  // second run shows that the buffer was not replaced.
  const float* packed = f.layer().weight->fp32;
  // Without this the first run's values would still be in the buffer, and a second run that stored
  // nothing would pass.
  f.poison();
  ASSERT_TRUE(x86::runConvKernel(f.layer(), K::kConvKernel1x1Oc8Sse));
  EXPECT_EQ(f.layer().weight->fp32, packed);
  EXPECT_EQ(f.layer().weight->layout, 11u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), f.result()));
}

// First-layer kernels refuse an input with no buffer; a tensor holding both
// buffers is read from its float buffer.
TEST(ConvKernels, FirstLayerInputBuffers) {
  const K kernels[] = {K::kConvKernel3x3s2In3Oc8Sse, K::kConvKernel3x3s2In3Oc4Sse, K::kConvKernel3x3s2In3Oc12Sse,
                       K::kConvKernel3x3s2In3Oc8Avx2, K::kX86ConvKernelFirstLayerOc16};
  for (K id : kernels) {
    SCOPED_TRACE(x86::convKernelName(id));
    // Built with a float input, so u8 starts out unset and clearing fp32 leaves the tensor with no
    // data at all.
    ConvFixture f(s2(8, 8, 3, 16), 1);
    float* keep = f.input().fp32;
    f.input().fp32 = nullptr;
    EXPECT_FALSE(x86::runConvKernel(f.layer(), id));
    // A refusal must come before the first store, so the output still holds its NaN fill.
    EXPECT_TRUE(std::isnan(f.result()[0]));
    f.input().fp32 = keep;
    // All bytes are 255, unlike the random floats, so a kernel that read this buffer would be
    // expected to miss the reference below.
    std::vector<uint8_t> junk(size_t(8) * 8 * 3, 255);
    f.input().u8 = junk.data();
    f.input().borrowed[2] = 1;
    EXPECT_TRUE(x86::runConvKernel(f.layer(), id));
    double mag = 0.0;
    const float want = ConvFixture::activate(float(f.naive(1, 2, 5, &mag)), 1, 0.0f);
    // An 8x8 input at stride 2 gives a 4x4 map with 16 channels, so row 1, column 2, channel 5 is
    // element (4 + 2) * 16 + 5 = 101. The reference passes through kind 1 because the fixture has
    // that follower and these kernels fuse it.
    EXPECT_NEAR(f.result()[(size_t(1) * 4 + 2) * 16 + 5], want, 1e-5 * mag + 1e-6);
    // junk is destroyed before the fixture, so the tensor must let go of the pointer first.
    f.input().u8 = nullptr;
  }
}

}  // namespace
}  // namespace convtest
