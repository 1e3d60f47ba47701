#pragma once

#include <cstdint>

#include "core/build_config.h"

namespace ZAI_NS {

// Element type of a weight record and index of a tensor buffer slot.
enum DataType : uint32_t {
    kDataFp32 = 0,
    kDataFp16 = 1,
    kDataU8 = 2,
    kDataSlot3 = 3,
    kDataSlot4 = 4,
    kDataI32 = 5,
};

inline constexpr int kBufferSlotCount = 6;

}  // namespace ZAI_NS
