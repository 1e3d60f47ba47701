#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/build_config.h"

namespace ZAI_NS {

// One layer of a compiled-in model. Static data, never written.
struct LayerDesc {
    static constexpr int kParamCount = 24;
    static constexpr int kMaxNames = 8;

    const char* name;
    const char* type;
    int32_t params[kParamCount];   // slots 16 and 17 are also read as floats
    const char* blobs[kMaxNames];  // inputs first, then outputs
    const char* weights[kMaxNames];

    float floatParam(int slot) const {
        float value;
        std::memcpy(&value, &params[slot], sizeof value);
        return value;
    }
    void setFloatParam(int slot, float value) { std::memcpy(&params[slot], &value, sizeof value); }

    // Leading names that are non-null and non-empty.
    int blobCount() const {
        int count = 0;
        while (count < kMaxNames && blobs[count] != nullptr && blobs[count][0] != '\0') ++count;
        return count;
    }
};

static_assert(sizeof(LayerDesc) == 240);
static_assert(offsetof(LayerDesc, name) == 0);
static_assert(offsetof(LayerDesc, type) == 8);
static_assert(offsetof(LayerDesc, params) == 16);
static_assert(offsetof(LayerDesc, blobs) == 112);
static_assert(offsetof(LayerDesc, weights) == 176);

}  // namespace ZAI_NS
