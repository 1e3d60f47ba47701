/*
 * Holds one tensor's data in typed slots and attaches, converts, frees and repacks it. A slot
 * index picks both the pointer and its borrowed flag, and that flag together with view decides
 * whether a buffer may be freed. The three typed pack calls share one routine, which returns the
 * buffer as it stands or builds a new one from a plain NHWC or NCHW source and swaps it in at the
 * end. Conversions and first allocations take their size from bufferLength, so packedCount has to
 * follow the buffer.
 */
#include "core/tensor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/aligned_calloc.h"
#include "core/element_convert.h"
#include "core/pack_layout.h"

namespace ZAI_NS {

Tensor::Tensor() = default;

Tensor::~Tensor() { releaseBuffers(); }

// Returns the field itself by reference, so that callers can free, clear or replace any buffer
// without knowing its element type. An index without a case of its own gives the u8 field.
void*& Tensor::slot(int index) {
    switch (index) {
        case kDataFp32:
            return reinterpret_cast<void*&>(fp32);
        case kDataFp16:
            return reinterpret_cast<void*&>(fp16);
        case kDataSlot3:
            return slot3;
        case kDataSlot4:
            return slot4;
        case kDataI32:
            return reinterpret_cast<void*&>(i32);
        default:
            return reinterpret_cast<void*&>(u8);
    }
}

void* Tensor::slot(int index) const { return const_cast<Tensor*>(this)->slot(index); }

// Clears the pointer in every case, but frees the memory only when neither the slot nor the whole
// tensor is shared.
void Tensor::freeSlot(int index) {
    void*& p = slot(index);
    if (p != nullptr && borrowed[index] == 0 && view == 0) alignedFree(p);
    p = nullptr;
}

// Moves the protection from the tensor-wide flag to the single slots. If view were cleared without
// the borrowed marks, the destructor would free buffers that belong to another owner.
void Tensor::takeOwnBuffer() {
    if (view == 0) return;
    // The shared pointers stay, and stay never freed.
    for (int i = 0; i < kBufferSlotCount; ++i)
        if (slot(i) != nullptr) borrowed[i] = 1;
    view = 0;
}

// Freed slots become null, so a second call does not free them again; borrowed pointers stay set.
void Tensor::releaseBuffers() {
    if (view != 0) return;
    for (int i = 0; i < kBufferSlotCount; ++i) {
        if (slot(i) != nullptr && borrowed[i] == 0) freeSlot(i);
    }
}

bool Tensor::setFromDesc(const WeightDesc& desc, const void* base, bool borrowedData) {
    // A base address wins over desc.data, even with offset 0, so the reshape-only path below needs
    // both base and desc.data to be null.
    const void* data =
        base != nullptr ? static_cast<const void*>(static_cast<const char*>(base) + desc.offset) : desc.data;
    // Must be read before the shape changes, because bufferLength falls back to count when
    // packedCount is 0.
    const uint64_t oldLength = bufferLength();
    n = desc.dims[0];
    h = desc.dims[1];
    w = desc.dims[2];
    c = desc.dims[3];
    layout = desc.layout;
    count = n * h * w * c;
    if (data == nullptr) {
        // A reshape keeps the buffers only while they still hold the new shape;
        // otherwise the next access would run past them.
        if (oldLength < count && view == 0) {
            for (int i = 0; i < kBufferSlotCount; ++i) {
                if (borrowed[i] != 0) slot(i) = nullptr;
                freeSlot(i);
                borrowed[i] = 0;
            }
            packedCount = 0;
        }
        return true;
    }
    int index;
    switch (desc.dtype) {
        case kDataFp32:
            index = kDataFp32;
            break;
        case kDataFp16:
            index = kDataFp16;
            break;
        case kDataSlot3:
            index = kDataSlot3;
            break;
        case kDataSlot4:
            index = kDataSlot4;
            break;
        case kDataI32:
            index = kDataI32;
            break;
        // A type code without a case above is stored in the u8 slot.
        default:
            index = kDataU8;
            break;
    }
    if (borrowed[index] == 0) freeSlot(index);
    slot(index) = const_cast<void*>(data);
    // With borrowedData false the tensor takes ownership, so the memory must be of a kind that
    // alignedFree can release.
    borrowed[index] = borrowedData ? 1 : 0;
    // The attached data has exactly the described shape, so bufferLength must go back to count.
    packedCount = 0;
    return true;
}

// Converts bufferLength() elements, padding of a packed buffer included, and keeps the fp16 data.
// An existing fp32 buffer is overwritten in place and must be at least that long. If the
// allocation fails, fp32 stays null.
void Tensor::fp16ToFp32() {
    if (fp16 == nullptr) return;
    const uint64_t len = bufferLength();
    if (fp32 == nullptr) {
        fp32 = static_cast<float*>(alignedCalloc(len * 4, kTensorAlignment, -1));
        borrowed[kDataFp32] = 0;
        if (fp32 == nullptr) return;
    }
    convertHalfToFloat(fp16, fp32, len);
}

void Tensor::fp32ToFp16() {
    if (fp32 == nullptr) return;
    const uint64_t len = bufferLength();
    if (fp16 == nullptr) {
        fp16 = static_cast<uint16_t*>(alignedCalloc(len * 2, kTensorAlignment, -1));
        borrowed[kDataFp16] = 0;
        if (fp16 == nullptr) return;
    }
    convertFloatToHalf(fp32, fp16, len);
}

// Handing in the pointer already held changes only the ownership flag; without that test the live
// buffer would be freed. Shape, layout and packedCount stay as they are, so the new data must
// match them.
void Tensor::setFloatData(float* data, bool borrowedData) {
    if (fp32 != nullptr && fp32 != data && borrowed[kDataFp32] == 0 && view == 0) alignedFree(fp32);
    fp32 = data;
    borrowed[kDataFp32] = borrowedData ? 1 : 0;
}

float* Tensor::packFp32(uint32_t layoutCode, bool wantTransposed, bool keepTail, bool alignC4, const float* offsets) {
    return static_cast<float*>(pack(kDataFp32, 4, layoutCode, wantTransposed, keepTail, alignC4, offsets));
}

uint16_t* Tensor::packFp16(uint32_t layoutCode, bool wantTransposed, bool keepTail, bool alignC4,
                           const uint16_t* offsets) {
    return static_cast<uint16_t*>(pack(kDataFp16, 2, layoutCode, wantTransposed, keepTail, alignC4, offsets));
}

uint8_t* Tensor::packU8(uint32_t layoutCode, bool wantTransposed, bool keepTail, bool alignC4, const uint8_t* offsets) {
    return static_cast<uint8_t*>(pack(kDataU8, 1, layoutCode, wantTransposed, keepTail, alignC4, offsets));
}

void* Tensor::pack(int slotIndex, size_t elementSize, uint32_t layoutCode, bool wantTransposed, bool keepTail,
                   bool alignC4, const void* offsets) {
    // Keeps the PackLayoutTable lookup below in range; kLayoutHwcn is the highest code accepted
    // and is handled without the table.
    if (layoutCode > kLayoutHwcn) {
        ZAI_PRINT("Tensor %s: unknown layout code %u\n", name.c_str(), layoutCode);
        return nullptr;
    }
    // This is a reference to the member, so the assignments below update the tensor itself.
    void*& buffer = slot(slotIndex);
    if (buffer == nullptr) {
        takeOwnBuffer();
        const uint64_t bytes = bufferLength() * elementSize;
        buffer = alignedCalloc(bytes, kTensorAlignment, -1);
        if (buffer == nullptr) buffer = alignedCalloc(bytes, kTensorAlignment, -1);
        borrowed[slotIndex] = 0;
        if (buffer == nullptr) return nullptr;
    }
    // Only the layout and the transposed flag are compared; keepTail, alignC4 and offsets play no
    // part when the buffer is returned as it is.
    if (layoutCode == layout && wantTransposed == (transposed != 0)) return buffer;
    // Only the two source orders are defined; anything else would be read in
    // the wrong order.
    if ((layout != kLayoutNhwc && layout != kLayoutNchw) || transposed != 0) {
        ZAI_PRINT("Tensor %s: cannot repack from layout %u to %u\n", name.c_str(), layout, layoutCode);
        return nullptr;
    }
    const int mode = layout == kLayoutNchw ? 1 : 0;

    // The transposed option packs the tensor with N and C swapped and the
    // kernel turned round; make that source first and pack it plainly.
    uint32_t N = n, C = c;
    const void* source = buffer;
    void* turned = nullptr;
    if (wantTransposed) {
        turned = alignedCalloc(static_cast<uint64_t>(count) * elementSize, kTensorAlignment, -1);
        if (turned == nullptr) return nullptr;
        const char* src = static_cast<const char*>(buffer);
        char* dst = static_cast<char*>(turned);
        for (uint64_t in = 0; in < n; ++in)
            for (uint64_t ic = 0; ic < c; ++ic)
                for (uint64_t ih = 0; ih < h; ++ih)
                    for (uint64_t iw = 0; iw < w; ++iw) {
                        const uint64_t from =
                            mode == 0 ? ((in * h + ih) * w + iw) * c + ic : ((in * c + ic) * h + ih) * w + iw;
                        // Height and width are mirrored while N and C change places. In NHWC with
                        // n=1, h=1, w=3, c=2, the element at w=0, c=1 moves from index 1 to index
                        // (1*3+2)*1+0 = 5.
                        const uint64_t th = h - 1 - ih, tw = w - 1 - iw;
                        const uint64_t to =
                            mode == 0 ? ((ic * h + th) * w + tw) * n + in : ((ic * n + in) * h + th) * w + tw;
                        std::memcpy(dst + to * elementSize, src + from * elementSize, elementSize);
                    }
        source = turned;
        // Only the local copies are swapped here; n and c follow after success, so a failed
        // allocation leaves the shape intact.
        std::swap(N, C);
    }

    uint32_t O, I;
    bool interleave = false, channelMajor = false;
    if (layoutCode == kLayoutHwcn) {
        // The whole N axis forms a single block.
        O = N;
        I = 1;
    } else {
        const PackLayout& row = PackLayoutTable[layoutCode];
        O = row.outer;
        I = row.inner;
        interleave = row.interleave != 0;
        channelMajor = row.channelMajor != 0;
    }
    if (O == 0) O = 1;  // an empty tensor has nothing to place
    // The inner group size matters only for an NCHW source. With 1, the divisibility test below
    // always passes and no group rounding is applied.
    if (mode == 0) I = 1;
    if (interleave && C % I != 0) {
        ZAI_PRINT("Tensor %s: layout %u needs channels in groups of %u\n", name.c_str(), layoutCode, I);
        alignedFree(turned);
        return nullptr;
    }
    uint64_t channels = C;
    if (alignC4) {
        // Rounds up to a multiple of 4, then makes room for whole groups of I: C=5 gives 8, and
        // with I=16 it gives 16. This changes only the allocated size; the packers still get the
        // real C.
        channels = (C + 3u) & ~3u;
        if (I >= 2) channels = std::max<uint64_t>(channels, (static_cast<uint64_t>(C) + I - 1) / I * I);
    }
    // The last block is allocated in full: N=10 with O=4 gives 3 blocks, so h=w=3 and 5 channels
    // need 12*9*5 = 540 elements where count is 450.
    const uint64_t blocks = (static_cast<uint64_t>(N) + O - 1) / O;
    const uint64_t length = blocks * O * h * w * channels;
    void* packed = alignedCalloc(length * elementSize, kTensorAlignment, -1);
    if (packed == nullptr) {
        alignedFree(turned);
        return nullptr;
    }
    // The offsets reach only the interleaved and tiled NCHW packers; the permuteBlocks paths do
    // not use them.
    if (mode == 1) {
        if (layoutCode == kLayoutHwcn) {
            permuteBlocks(1, BlockLoopOrder::kHwc, elementSize, source, packed, N, h, w, C, O, false, keepTail);
        } else if (layoutCode == kLayoutHcwn) {
            permuteBlocks(1, BlockLoopOrder::kHcw, elementSize, source, packed, N, h, w, C, N == 0 ? 1 : N, false,
                          keepTail);
        } else if (interleave) {
            packInterleavedNchw(elementSize, source, packed, N, h, w, C, O, I, keepTail, alignC4, offsets);
        } else if (channelMajor) {
            permuteBlocks(1, BlockLoopOrder::kChw, elementSize, source, packed, N, h, w, C, O, false, keepTail);
        } else {
            packTiledNchw(elementSize, source, packed, N, h, w, C, O, I, keepTail, alignC4, offsets);
        }
    } else {
        if (layoutCode == kLayoutHcwn) {
            std::memcpy(packed, source, static_cast<uint64_t>(count) * elementSize);
        } else if (interleave) {
            permuteBlocks(0, BlockLoopOrder::kHcw, elementSize, source, packed, N, h, w, C, O, false, keepTail);
        } else if (channelMajor) {
            permuteBlocks(0, BlockLoopOrder::kChw, elementSize, source, packed, N, h, w, C, O, false, keepTail);
        } else {
            permuteBlocks(0, BlockLoopOrder::kHwc, elementSize, source, packed, N, h, w, C, O, false, keepTail);
        }
    }
    alignedFree(turned);
    // Has to run before the old buffer is freed: in a view it marks that buffer as borrowed, so
    // the shared memory survives. The slot's mark is cleared again once the packed buffer is in
    // place.
    takeOwnBuffer();
    if (wantTransposed) std::swap(n, c);
    layout = layoutCode;
    transposed = wantTransposed ? 1 : 0;
    if (borrowed[slotIndex] == 0) alignedFree(buffer);
    buffer = packed;
    borrowed[slotIndex] = 0;
    // Makes bufferLength count the block and channel padding too, so later conversions cover the
    // whole packed buffer.
    packedCount = length;
    return packed;
}

}  // namespace ZAI_NS
