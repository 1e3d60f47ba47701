#pragma once

#include <cstddef>
#include <cstdint>

#include "core/build_config.h"

namespace ZAI_NS {

// One constant of a compiled-in model; the data is borrowed, never copied.
struct WeightDesc {
    const char* name;
    uint32_t dims[4];  // N, H, W, C
    uint32_t layout;   // PackLayout code of the stored order
    uint32_t dtype;    // DataType
    const void* data;
    uint64_t offset;  // used instead of data when a base address is given
};

static_assert(sizeof(WeightDesc) == 48);
static_assert(offsetof(WeightDesc, name) == 0);
static_assert(offsetof(WeightDesc, dims) == 8);
static_assert(offsetof(WeightDesc, layout) == 24);
static_assert(offsetof(WeightDesc, dtype) == 28);
static_assert(offsetof(WeightDesc, data) == 32);
static_assert(offsetof(WeightDesc, offset) == 40);

}  // namespace ZAI_NS
