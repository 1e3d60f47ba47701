/*
 * Lets one test body run all kernels from a table. A test picks a row, asks accepts() whether the
 * geometry suits it and fuses() whether it can apply an activation itself, and passes the weights
 * through packFor() before calling fn. All three switch on the family, so a new kernel needs a
 * family whose shape limits and weight order it really shares; otherwise it runs on weights in the
 * wrong order. Rows marked avx may be called only when haveAvx2() is true.
 */
#pragma once
// Every depthwise and grouped kernel with what the tests need to run it raw:
// its family, block, arithmetic, the shapes it accepts and its weight order.

#include <string_view>
#include <vector>

#include "depthwise_oracle.h"
#include "impl_x86/depthwise/depthwise_kernels.h"
#include "impl_x86/x86_depthwise_conv_64_asm/x86_depthwise_conv_64_asm.h"

namespace dwtest {

namespace x86 = ZAI_NS::x86;
namespace ref = ZAI_NS::ref;

// Kernels in one family share shape limits, fusable activations and weight order; only the block
// size and the arithmetic vary inside a family.
enum class Family { Dw3x3s1, DwGeneral, DwRef, DwDilated, Tile4, Tile5, GroupOc, GroupIc, GroupRef };

struct Kernel {
  const char* name;
  bool (*fn)(const DepthwiseArgs&);
  Family family;
  int32_t block;  // channel block, or lanes of the input-channel kernels
  // How products are added up: fused multiply-add rounds once, separate multiply and add round
  // twice. The bit-exact oracle needs to know which one applies.
  Arith arith;
  // Arithmetic of the fused activation, kept apart because groupConvKernelIc8Avx2 sums with Fma
  // but applies its activation with MulAdd.
  Arith actArith;
  bool avx;
};

inline const Kernel kKernels[] = {
    {"depthwiseKernel3x3s1C4Sse", x86::depthwiseKernel3x3s1C4Sse, Family::Dw3x3s1, 4, Arith::MulAdd, Arith::MulAdd,
     false},
    {"depthwiseKernel3x3s1C8Sse", x86::depthwiseKernel3x3s1C8Sse, Family::Dw3x3s1, 8, Arith::MulAdd, Arith::MulAdd,
     false},
    {"depthwiseKernel3x3s1C12Sse", x86::depthwiseKernel3x3s1C12Sse, Family::Dw3x3s1, 12, Arith::MulAdd, Arith::MulAdd,
     false},
    {"depthwiseKernel3x3s1C8Avx2", x86::depthwiseKernel3x3s1C8Avx2, Family::Dw3x3s1, 8, Arith::Fma, Arith::Fma, true},
    {"depthwiseKernel3x3s1C16Avx2", x86::depthwiseKernel3x3s1C16Avx2, Family::Dw3x3s1, 16, Arith::Fma, Arith::Fma,
     true},
    {"depthwiseKernelGeneralC4Sse", x86::depthwiseKernelGeneralC4Sse, Family::DwGeneral, 4, Arith::MulAdd,
     Arith::MulAdd, false},
    {"depthwiseKernelGeneralC8Sse", x86::depthwiseKernelGeneralC8Sse, Family::DwGeneral, 8, Arith::MulAdd,
     Arith::MulAdd, false},
    {"depthwiseKernelGeneralC12Sse", x86::depthwiseKernelGeneralC12Sse, Family::DwGeneral, 12, Arith::MulAdd,
     Arith::MulAdd, false},
    {"depthwiseKernelGeneralC8Avx2", x86::depthwiseKernelGeneralC8Avx2, Family::DwGeneral, 8, Arith::Fma, Arith::Fma,
     true},
    {"depthwiseKernelGeneralC16Avx2", x86::depthwiseKernelGeneralC16Avx2, Family::DwGeneral, 16, Arith::Fma, Arith::Fma,
     true},
    {"depthwiseKernelRef", ref::depthwiseKernelRef, Family::DwRef, 1, Arith::MulAdd, Arith::MulAdd, false},
    {"depthwiseKernelDilated", ref::depthwiseKernelDilated, Family::DwDilated, 1, Arith::MulAdd, Arith::MulAdd, false},
    {"x86DepthwiseKernel3x3Tile4", x86::x86DepthwiseKernel3x3Tile4, Family::Tile4, 16, Arith::Fma, Arith::Fma, true},
    {"x86DepthwiseKernel3x3Tile5", x86::x86DepthwiseKernel3x3Tile5, Family::Tile5, 16, Arith::Fma, Arith::Fma, true},
    {"groupConvKernelOc4Sse", x86::groupConvKernelOc4Sse, Family::GroupOc, 4, Arith::MulAdd, Arith::MulAdd, false},
    {"groupConvKernelOc8Sse", x86::groupConvKernelOc8Sse, Family::GroupOc, 8, Arith::MulAdd, Arith::MulAdd, false},
    {"groupConvKernelOc8Avx2", x86::groupConvKernelOc8Avx2, Family::GroupOc, 8, Arith::Fma, Arith::Fma, true},
    {"groupConvKernelOc16Avx2", x86::groupConvKernelOc16Avx2, Family::GroupOc, 16, Arith::Fma, Arith::Fma, true},
    {"groupConvKernelIc4Sse", x86::groupConvKernelIc4Sse, Family::GroupIc, 4, Arith::MulAdd, Arith::MulAdd, false},
    {"groupConvKernelIc8Avx2", x86::groupConvKernelIc8Avx2, Family::GroupIc, 8, Arith::Fma, Arith::MulAdd, true},
    {"groupConvKernelRef", ref::groupConvKernelRef, Family::GroupRef, 1, Arith::MulAdd, Arith::MulAdd, false},
};

// One input channel for each output channel. A shape with 8 inputs, 16 outputs and 8 groups does
// not qualify and counts as grouped.
inline bool depthwise(const Geometry& g) { return g.group == g.outC && g.inC == g.outC; }
inline bool dilated(const Geometry& g) { return g.dH > 1 || g.dW > 1; }

inline bool accepts(const Kernel& k, const Geometry& g) {
  switch (k.family) {
    case Family::Dw3x3s1:
      // Only the width is restricted: kernel height and vertical stride are free. There is no test
      // on the channel count either, so a block-4 kernel also gets shapes with 3 or 5 channels and
      // has to handle the remainder.
      return depthwise(g) && !dilated(g) && g.kW == 3 && g.sW == 1;
    case Family::DwGeneral:
      // These need whole blocks: 20 channels suit block 4 only, while 24 suit 4, 8 and 12 but not
      // 16.
      return depthwise(g) && !dilated(g) && g.outC % k.block == 0;
    case Family::DwRef:
      return depthwise(g) && !dilated(g);
    case Family::DwDilated:
      // Dilation is allowed here, not required, so this kernel also runs the undilated shapes.
      return depthwise(g);
    case Family::Tile4:
    case Family::Tile5:
      // The left padding must be exactly 1, while right padding and both strides are free.
      return depthwise(g) && !dilated(g) && g.kW == 3 && g.kH == 3 && g.padL == 1 && g.outC % 16 == 0;
    case Family::GroupOc:
      // The limit applies to the channels of one group, so pure depthwise shapes, with one channel
      // per group, never reach the blocked group kernels.
      return g.ocpg() % k.block == 0;
    case Family::GroupIc:
      return g.icpg() % k.block == 0;
    case Family::GroupRef:
      return true;
  }
  return false;
}

// Kind 0 means no activation and yields false for all families; callers then simply pass none. The
// reference kernels fuse nothing and the tiles only kind 1.
inline bool fuses(const Kernel& k, int32_t kind) {
  switch (k.family) {
    case Family::DwRef:
    case Family::DwDilated:
    case Family::GroupRef:
      return false;
    case Family::Tile4:
    case Family::Tile5:
      return kind == 1;
    default:
      return kind == 1 || kind == 2 || kind == 6;
  }
}

// Takes weights in the plain order the oracles read and returns the order the kernel reads. The
// oracles must still be given the original vector.
inline std::vector<float> packFor(const Kernel& k, const Geometry& g, const std::vector<float>& w) {
  const int32_t taps = g.kH * g.kW;
  switch (k.family) {
    case Family::Dw3x3s1:
    case Family::DwGeneral:
    case Family::Tile4:
    case Family::Tile5:
      return packDepthwiseBlocks(w, g.outC, taps, k.block);
    case Family::DwRef:
    case Family::DwDilated:
      return packDepthwiseTapMajor(w, g.outC, taps);
    case Family::GroupOc:
      return packGroupBlocks(w, g.outC, taps, g.icpg(), k.block);
    // Reached by GroupIc and GroupRef, which read the plain order directly.
    default:
      return w;
  }
}

// Both features are needed, since the avx rows sum with fused multiply-add, which AVX2 alone does
// not include.
inline bool haveAvx2() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

// Compares the text, not the pointers, and returns null for an unknown name, so callers have to
// check the result.
inline const Kernel* findKernel(const char* name) {
  for (const Kernel& k : kKernels)
    if (std::string_view(k.name) == name) return &k;
  return nullptr;
}

}  // namespace dwtest
