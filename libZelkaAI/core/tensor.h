#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/build_config.h"
#include "core/data_type.h"
#include "core/weight_desc.h"

namespace ZAI_NS {

class Layer;

// The one data record of the runtime: shape, packing code, typed buffers with
// ownership flags, and the graph links.
class Tensor {
public:
    Tensor();
    ~Tensor();
    Tensor(const Tensor&) = delete;
    Tensor& operator=(const Tensor&) = delete;

    // Frees every owned buffer (nothing when view is set).
    void releaseBuffers();
    // Attaches a record's data (base + offset when base is given); always true.
    bool setFromDesc(const WeightDesc& desc, const void* base, bool borrowed);
    void fp16ToFp32();
    void fp32ToFp16();
    void setFloatData(float* data, bool borrowed);
    std::vector<Layer*> getConsumers() const { return consumers; }

    // The buffer in the requested PackLayout code, allocated or repacked on
    // demand; null when that is impossible (bad code, no memory).
    float* packFp32(uint32_t layoutCode, bool wantTransposed, bool keepTail, bool alignC4, const float* offsets);
    uint16_t* packFp16(uint32_t layoutCode, bool wantTransposed, bool keepTail, bool alignC4, const uint16_t* offsets);
    uint8_t* packU8(uint32_t layoutCode, bool wantTransposed, bool keepTail, bool alignC4, const uint8_t* offsets);
    float* fp32Data(uint32_t layoutCode, bool wantTransposed = false, bool keepTail = false, bool alignC4 = false) {
        return packFp32(layoutCode, wantTransposed, keepTail, alignC4, nullptr);
    }
    uint16_t* fp16Data(uint32_t layoutCode, bool wantTransposed = false, bool keepTail = false, bool alignC4 = false) {
        return packFp16(layoutCode, wantTransposed, keepTail, alignC4, nullptr);
    }
    uint8_t* u8Data(uint32_t layoutCode, bool wantTransposed = false, bool keepTail = false, bool alignC4 = false) {
        return packU8(layoutCode, wantTransposed, keepTail, alignC4, nullptr);
    }

    // Elements held by the buffers: packedCount when set, else count.
    uint64_t bufferLength() const { return packedCount != 0 ? packedCount : count; }
    void setShape(uint32_t n_, uint32_t h_, uint32_t w_, uint32_t c_) {
        n = n_;
        h = h_;
        w = w_;
        c = c_;
        count = n_ * h_ * w_ * c_;
    }
    void*& slot(int index);
    void* slot(int index) const;

    uint32_t n = 0, h = 0, w = 0, c = 0;
    uint32_t count = 0;
    uint64_t packedCount = 0;
    uint32_t layout = 0;
    std::string name;
    float zeroPoint[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float* fp32 = nullptr;
    uint16_t* fp16 = nullptr;
    uint8_t* u8 = nullptr;
    void* slot3 = nullptr;
    void* slot4 = nullptr;
    int32_t* i32 = nullptr;
    uint8_t expanded = 0;
    uint8_t transposed = 0;
    uint8_t borrowed[kBufferSlotCount] = {0, 0, 0, 0, 0, 0};
    Layer* producer = nullptr;
    std::vector<Layer*> consumers;
    uint8_t view = 0;
    int32_t planTag = 0;

private:
    void* pack(int slotIndex, size_t elementSize, uint32_t layoutCode, bool wantTransposed, bool keepTail, bool alignC4,
               const void* offsets);
    void freeSlot(int index);
    // Before a view gains a buffer of its own: it then frees that one, and
    // still none of the buffers it shares.
    void takeOwnBuffer();
};

}  // namespace ZAI_NS
