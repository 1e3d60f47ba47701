#pragma once
// Every ordinary convolution kernel, one row each, in ConvKernelId order:
//   X(id, raw kernel, instruction set, weight pack code, fuse mode, input)
// The id enum, the declarations, the selection table and the layer forms
// are all made from this list; a new kernel is one row here, one body and
// one row in the kernel test table.
//   instruction set: what the processor needs (ConvIsa)
//   pack code:       the weight layout the kernel reads
//   fuse mode:       what it does with a fusable follower (ConvFuse)
//   input:           kFloat, or kFirstLayer (the float buffer as it is,
//                    else the 8-bit rows)

#define ZAI_CONV_KERNEL_LIST(X)                                                                        \
  X(kConvKernel1x1Oc4Sse, convKernel1x1Oc4Sse, kSse, 12, kApplied, kFloat)                             \
  X(kConvKernel1x1Oc8Sse, convKernel1x1Oc8Sse, kSse, 11, kApplied, kFloat)                             \
  X(kConvKernel1x1Oc12Sse, convKernel1x1Oc12Sse, kSse, 10, kApplied, kFloat)                           \
  X(kConvKernel1x1Oc8Avx2, convKernel1x1Oc8Avx2, kAvx2Fma, 11, kApplied, kFloat)                       \
  X(kConvKernel1x1Oc16Avx2, convKernel1x1Oc16Avx2, kAvx2Fma, 9, kApplied, kFloat)                      \
  X(kConvKernel3x3s1Oc4Sse, convKernel3x3s1Oc4Sse, kSse, 25, kDisabled, kFloat)                        \
  X(kConvKernel3x3s1Oc8Sse, convKernel3x3s1Oc8Sse, kSse, 24, kDisabled, kFloat)                        \
  X(kConvKernel3x3s1Oc8Avx2, convKernel3x3s1Oc8Avx2, kAvx2Fma, 24, kDisabled, kFloat)                  \
  X(kConvKernel3x3s1Oc16Avx2, convKernel3x3s1Oc16Avx2, kAvx2Fma, 22, kDisabled, kFloat)                \
  X(kConvKernel3x3s2In1Oc4Sse, convKernel3x3s2In1Oc4Sse, kSse, 12, kDisabled, kFirstLayer)             \
  X(kConvKernel3x3s2In1Oc8Avx2, convKernel3x3s2In1Oc8Avx2, kAvx2Fma, 11, kDisabled, kFirstLayer)       \
  X(kConvKernel3x3s2In3Oc4Sse, convKernel3x3s2In3Oc4Sse, kSse, 12, kDisabled, kFirstLayer)             \
  X(kConvKernel3x3s2In3Oc8Sse, convKernel3x3s2In3Oc8Sse, kSse, 11, kDisabled, kFirstLayer)             \
  X(kConvKernel3x3s2In3Oc12Sse, convKernel3x3s2In3Oc12Sse, kSse, 10, kDisabled, kFirstLayer)           \
  X(kConvKernel3x3s2In3Oc8Avx2, convKernel3x3s2In3Oc8Avx2, kAvx2Fma, 11, kDisabled, kFirstLayer)       \
  X(kConvKernelRef, convKernelRef, kScalar, 0, kNone, kFloat)                                          \
  X(kConvKernelOc1Sse, convKernelOc1Sse, kSse, 0, kNone, kFloat)                                       \
  X(kConvKernelOc1Avx2, convKernelOc1Avx2, kAvx2Fma, 0, kNone, kFloat)                                 \
  X(kConvKernel3x1Oc1Sse, convKernel3x1Oc1Sse, kSse, 0, kDisabled, kFloat)                             \
  X(kConvKernel3x1Oc1Avx2, convKernel3x1Oc1Avx2, kAvx2Fma, 0, kDisabled, kFloat)                       \
  X(kConvKernel1x3Oc1Sse, convKernel1x3Oc1Sse, kSse, 0, kDisabled, kFloat)                             \
  X(kConvKernel1x3Oc1Avx2, convKernel1x3Oc1Avx2, kAvx2Fma, 0, kDisabled, kFloat)                       \
  X(kConvKernelGeneralOc4Sse, convKernelGeneralOc4Sse, kSse, 12, kDisabled, kFloat)                    \
  X(kConvKernelGeneralOc8Sse, convKernelGeneralOc8Sse, kSse, 11, kDisabled, kFloat)                    \
  X(kConvKernelGeneralOc8Avx2, convKernelGeneralOc8Avx2, kAvx2Fma, 11, kDisabled, kFloat)              \
  X(kConvKernelGeneralOc16Avx2, convKernelGeneralOc16Avx2, kAvx2Fma, 9, kDisabled, kFloat)             \
  X(kConvKernelDilatedOc4Sse, convKernelDilatedOc4Sse, kSse, 12, kDisabled, kFloat)                    \
  X(kConvKernelDilatedOc8Sse, convKernelDilatedOc8Sse, kSse, 11, kDisabled, kFloat)                    \
  X(kConvKernelDilatedOc8Avx2, convKernelDilatedOc8Avx2, kAvx2Fma, 11, kDisabled, kFloat)              \
  X(kConvKernelDilatedOc16Avx2, convKernelDilatedOc16Avx2, kAvx2Fma, 9, kDisabled, kFloat)             \
  X(kX86ConvKernel1x1Oc16, x86ConvKernel1x1Oc16, kAvxFma, 9, kReluApplied, kFloat)                     \
  X(kX86ConvKernel1x1Oc24, x86ConvKernel1x1Oc24, kAvxFma, 8, kReluApplied, kFloat)                     \
  X(kX86ConvKernel1x1Oc32, x86ConvKernel1x1Oc32, kAvxFma, 7, kReluApplied, kFloat)                     \
  X(kX86ConvKernel3x3s1Oc16, x86ConvKernel3x3s1Oc16, kAvxFma, 9, kReluApplied, kFloat)                 \
  X(kX86ConvKernel3x3s1Oc24, x86ConvKernel3x3s1Oc24, kAvxFma, 8, kReluApplied, kFloat)                 \
  X(kX86ConvKernel3x3s1Oc4, x86ConvKernel3x3s1Oc4, kAvxFma, 12, kReluApplied, kFloat)                  \
  X(kX86ConvKernel3x3s2Oc16, x86ConvKernel3x3s2Oc16, kAvxFma, 9, kReluApplied, kFloat)                 \
  X(kX86ConvKernel3x3s2d2Oc4, x86ConvKernel3x3s2d2Oc4, kAvxFma, 12, kReluApplied, kFloat)              \
  X(kX86ConvKernel3x3s1GeneralOc16, x86ConvKernel3x3s1GeneralOc16, kAvxFma, 9, kReluApplied, kFloat)   \
  X(kX86ConvKernel3x3GeneralOc4, x86ConvKernel3x3GeneralOc4, kAvxFma, 12, kReluApplied, kFloat)        \
  X(kX86ConvKernel3x3s1In3Oc1, x86ConvKernel3x3s1In3Oc1, kAvxFma, 27, kReluApplied, kFloat)            \
  X(kX86ConvKernelFirstLayerOc16, x86ConvKernelFirstLayerOc16, kAvxFma, 22, kReluApplied, kFirstLayer) \
  X(kX86ConvKernel3x3s1In4Oc3, x86ConvKernel3x3s1In4Oc3, kAvxFma, 34, kReluApplied, kFloat)            \
  X(kX86ConvKernel1x1Oc4, x86ConvKernel1x1Oc4, kAvxFma, 12, kReluApplied, kFloat)
