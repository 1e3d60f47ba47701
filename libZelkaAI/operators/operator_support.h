#pragma once
// Buffer and validation helpers shared by the element-wise, pooling and
// data-movement operators.

#include <cstdint>

#include "core/layer.h"
#include "core/tensor.h"

namespace ZAI_NS {

// Elements a tensor's buffers hold: the packed count, else n*h*w*c.
uint64_t elementCount(const Tensor& t);

// The tensor's fp32 (u8) buffer as it is, or a zero-filled 64-byte aligned
// one of elementCount values that the tensor then owns; null when out of memory.
float* provideFp32(Tensor& t);
uint8_t* provideU8(Tensor& t);

// prepare for layers whose reshape refuses shapes its kernels cannot compute:
// the reshape result decides, so Net::prepare fails on a refused layer, and
// the refusal is logged.
bool prepareChecked(Layer& layer, RunEnv* env);

// n*h*w*c fits a tensor's 32-bit element count.
bool fitsElementCount(uint64_t n, uint64_t h, uint64_t w, uint64_t c);

// The layer has at least nIn inputs and nOut outputs, none null.
bool hasTensors(const Layer& layer, size_t nIn, size_t nOut);

// Records why reshape refuses; prepareChecked logs it (first build).
void logRefused(const Layer& layer, const char* why);

}  // namespace ZAI_NS
