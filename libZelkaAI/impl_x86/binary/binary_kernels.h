#pragma once
// Element-wise binary kernels over NHWC fp32 buffers: a from input 0, b from
// input 1, result a op b.

#include <cstddef>
#include <cstdint>

#include "impl_x86/activation/activation_kernels.h"

namespace ZAI_NS {

enum BinaryOpKind : int32_t { kBinaryAdd = 0, kBinarySub = 1, kBinaryMul = 2, kBinaryDiv = 3 };

struct BinaryExtent {
    int32_t h = 0, w = 0, c = 0;
};

struct BinaryArgs {
    int32_t kind = kBinaryAdd;
    int32_t fuseRelu = 0;
    FusedActivation act;  // only Add and Sub apply it
    const float* a = nullptr;
    const float* b = nullptr;
    float* out = nullptr;
    BinaryExtent ea, eb, eo;
    size_t count = 0;  // same-shape kernels: the element count of input 0
};

struct BinaryU8Args {
    int32_t kind = kBinaryAdd;
    const uint8_t* a = nullptr;
    const uint8_t* b = nullptr;
    uint8_t* out = nullptr;
    size_t count = 0;
    float s0 = 1.0f, s1 = 1.0f, so = 1.0f;
    int32_t z0 = 0, z1 = 0, zo = 0;
};

namespace ref {
bool binaryKernelBroadcastRef(const BinaryArgs& args);
bool binaryKernelSameShapeRef(const BinaryArgs& args);
bool binaryKernelAddU8Ref(const BinaryU8Args& args);
}  // namespace ref

namespace x86 {
bool binaryKernelSameShapeAvx2(const BinaryArgs& args);
bool binaryKernelSameShapeSse12(const BinaryArgs& args);
bool binaryKernelSameShapeSse8(const BinaryArgs& args);
bool binaryKernelSameShapeSse(const BinaryArgs& args);
// Input 0 is the broadcast pixel when ea.w = ea.h = 1, else input 1.
bool binaryKernelPixelBroadcastAvx2(const BinaryArgs& args);
bool binaryKernelPixelBroadcastSse12(const BinaryArgs& args);
bool binaryKernelPixelBroadcastSse8(const BinaryArgs& args);
bool binaryKernelPixelBroadcastSse(const BinaryArgs& args);
// Input 0 is the single-channel operand when ea.c = 1, else input 1.
bool binaryKernelChannelBroadcastAvx2(const BinaryArgs& args);
bool binaryKernelChannelBroadcastSse12(const BinaryArgs& args);
bool binaryKernelChannelBroadcastSse8(const BinaryArgs& args);
bool binaryKernelChannelBroadcastSse(const BinaryArgs& args);
bool binaryKernelGeneric(const BinaryArgs& args);
}  // namespace x86

}  // namespace ZAI_NS
