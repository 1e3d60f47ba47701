/*
 * Holds a picture in three planes, one luma and two chroma, together with its size, layout,
 * stamps, texture fields and attachments. The planes are allocated empty, copied from a caller or
 * another frame, or wrapped around a caller's memory without a copy. Each of these paths checks
 * strides, dimensions and, for given planes, that they hold a whole picture before it changes the
 * frame. Copying and wrapping then fill each row from the picture's width to the stride. The size
 * setters hold a frame with planes to what those planes can cover. Nothing here takes a lock, so a
 * frame shared between threads needs one outside.
 */
#include "vistrel/i420_video_frame.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"
#include "frame/i420_size.h"

namespace qel::video {
namespace {

// 90 becomes 96 and 96 stays 96. The 64-bit type keeps the + 15 from overflowing for an int near
// its maximum.
constexpr int64_t roundUp16(int64_t value) { return (value + 15) / 16 * 16; }

// Luma stride of the allocating operations: the caller's when all three are
// given, else the width; always a multiple of 16.
int64_t allocationStride(int width, int strideY, int strideU, int strideV) {
    // One zero among the three strides is enough to fall back to the width: width 90 with strides
    // 100, 0, 50 gives 96, not 112. The given chroma strides count only in this test, as the
    // callers derive theirs from the luma stride.
    const int64_t base = (strideY != 0 && strideU != 0 && strideV != 0) ? strideY : width;
    return roundUp16(base);
}

// Tested on the 64-bit value, before the callers narrow the stride to int.
bool fitsStride(int64_t stride) { return stride >= 0 && stride <= I420VideoFrame::kMaxStride; }

// The caller's planes must hold the whole picture at the given strides.
bool coversPicture(int64_t size, int stride, int rows) { return size >= static_cast<int64_t>(stride) * rows; }

// Planes taken from a caller must hold a whole picture of the given size with
// the given strides and chroma rows; the refusal names the operation.
bool sourceHoldsPicture(const char* operation, int sizeY, int sizeU, int sizeV, int width, int height, int strideY,
                        int strideU, int strideV, int rows) {
    const int half = i420ChromaExtent(width);
    if (width < 1 || height < 1 || strideY < width || strideU < half || strideV < half ||
        !coversPicture(sizeY, strideY, height) || !coversPicture(sizeU, strideU, rows) ||
        !coversPicture(sizeV, strideV, rows)) {
        VE_LOGW("%s refused: %dx%d, strides %d %d %d, sizes %d %d %d", operation, width, height, strideY, strideU,
                strideV, sizeY, sizeU, sizeV);
        return false;
    }
    return true;
}

// Repeats the last picture byte of each row up to the stride: with startColumn 90 and stride 96,
// bytes 90 to 95 take the value of byte 89.
void padPlane(FramePlane& plane, int startColumn, int rows) {
    if (plane.buffer == nullptr || startColumn < 1 || plane.stride <= startColumn) return;
    // Never writes past the bytes in use, even if the frame's height asks for more rows than the
    // plane has.
    rows = std::min(rows, plane.planeSize / plane.stride);
    for (int row = 0; row < rows; ++row) {
        uint8_t* line = plane.buffer + static_cast<size_t>(row) * static_cast<size_t>(plane.stride);
        std::memset(line + startColumn, line[startColumn - 1], static_cast<size_t>(plane.stride - startColumn));
    }
}

}  // namespace

// Init gives each plane its index and starts it without memory, so a new frame has zero strides
// and counts as empty.
I420VideoFrame::I420VideoFrame() {
    for (int i = 0; i < 3; ++i) planes_[i].Init(i);
}

// Frees owned planes; wrapped memory stays with the caller, as FramePlane::Release only forgets
// it.
I420VideoFrame::~I420VideoFrame() {
    attachments_.clear();
    for (FramePlane& plane : planes_) plane.Release();
}

// Null when memory runs out, instead of an exception. The frame is to be freed with deleter, its
// counterpart.
I420VideoFrame* I420VideoFrame::Create() { return new (std::nothrow) I420VideoFrame(); }

void I420VideoFrame::deleter(I420VideoFrame* frame) { delete frame; }

// out keeps its old value when make is false or the frame cannot be created, but is emptied when
// only the control block fails. A caller that must tell success from failure should pass an empty
// pointer.
void makeSharedI420VideoFrame(std::shared_ptr<I420VideoFrame>& out, bool make) {
    if (!make) return;
    I420VideoFrame* frame = I420VideoFrame::Create();
    if (frame == nullptr) return;
    try {
        out = std::shared_ptr<I420VideoFrame>(frame, &I420VideoFrame::deleter);
    } catch (const std::bad_alloc&) {
        // shared_ptr deletes the frame itself when its control block fails.
        out.reset();
    }
}

// Chroma rows for a picture height: the full height in the full-height layout, the I420 chroma
// extent in any other, unknown layout values included.
int I420VideoFrame::chromaRows(int height, int frameLayout) {
    return frameLayout == kLayoutFullHeightChroma ? height : i420ChromaExtent(height);
}

int I420VideoFrame::Allocate(int width, int height, int strideY, int strideU, int strideV) {
    return AllocateWithLayout(width, height, strideY, strideU, strideV, kLayout420);
}

int I420VideoFrame::AllocateWithLayout(int width, int height, int strideY, int strideU, int strideV, int newLayout) {
    // Validated against the new layout before anything changes, so a refused
    // call leaves the frame as it was.
    const int64_t stride16 = allocationStride(width, strideY, strideU, strideV);
    if (!fitsStride(stride16)) {
        VE_LOGW("frame stride out of bounds: %lld", static_cast<long long>(stride16));
        return kVeFailed;
    }
    // Narrowing is lossless here, since fitsStride has bounded the value by kMaxStride.
    const int lumaStride = static_cast<int>(stride16);
    const int chromaStride = i420ChromaExtent(lumaStride);
    if (validateDimensions(width, height, lumaStride, chromaStride, chromaStride, newLayout) != 0) return kVeFailed;
    const int rows = chromaRows(height, newLayout);
    const int64_t lumaSize = stride16 * height;
    const int64_t chromaSize = static_cast<int64_t>(chromaStride) * rows;
    // Layouts other than the two named ones let a height of 0 through validation; the empty planes
    // that would follow are refused here.
    if (lumaSize < 1 || chromaSize < 1) return kVeFailed;
    // The new planes are not cleared. A buffer that was already large enough still shows the bytes
    // of the picture before it.
    if (planes_[kY].CreateEmpty(static_cast<int>(lumaSize), lumaStride, static_cast<int>(lumaSize)) != 0 ||
        planes_[kU].CreateEmpty(static_cast<int>(chromaSize), chromaStride, static_cast<int>(chromaSize)) != 0 ||
        planes_[kV].CreateEmpty(static_cast<int>(chromaSize), chromaStride, static_cast<int>(chromaSize)) != 0) {
        return kVeFailed;
    }
    // The frame takes its new size and layout only once all three planes have their memory.
    width_ = width;
    height_ = height;
    layout = newLayout;
    flags |= kFlagYUV;
    // Only the first stamp starts afresh; the other three survive a reallocation.
    stamps_[0] = 0;
    return 0;
}

// Changes the size the frame claims, never its memory. The strides worked out here serve
// validation alone; a frame with planes is then measured by its real strides in holdsPicture. A
// frame without planes takes any size that validates.
int I420VideoFrame::SetSize(int width, int height, int strideY, int strideU, int strideV) {
    const int64_t stride16 = allocationStride(width, strideY, strideU, strideV);
    if (!fitsStride(stride16)) {
        VE_LOGW("frame stride out of bounds: %lld", static_cast<long long>(stride16));
        return kVeFailed;
    }
    const int lumaStride = static_cast<int>(stride16);
    const int chromaStride = i420ChromaExtent(lumaStride);
    if (ValidateDimensions(width, height, lumaStride, chromaStride, chromaStride) != 0) return kVeFailed;
    // A frame with planes must not claim a picture larger than they hold.
    if (!IsEmpty() && !holdsPicture(width, height)) {
        VE_LOGW("SetSize refused: %dx%d does not fit the frame's planes", width, height);
        return kVeFailed;
    }
    width_ = width;
    height_ = height;
    stamps_[0] = 0;
    return 0;
}

// Measures a size against the planes as they are, with the frame's current layout. A luma plane of
// stride 96 and 8640 bytes holds 90 rows, so 90x90 fits, while 90x91 needs 8736 bytes and does
// not.
bool I420VideoFrame::holdsPicture(int width, int height) const {
    const int half = i420ChromaExtent(width);
    const int rows = chromaRows(height, layout);
    return planes_[kY].stride >= width && planes_[kU].stride >= half && planes_[kV].stride >= half &&
           coversPicture(planes_[kY].planeSize, planes_[kY].stride, height) &&
           coversPicture(planes_[kU].planeSize, planes_[kU].stride, rows) &&
           coversPicture(planes_[kV].planeSize, planes_[kV].stride, rows);
}

// The common part of CopyPlanesWithLayout and CopyFrom. It stores size and pixels but neither
// layout nor flags, which the callers set after success; until then chromaLayout alone decides the
// number of chroma rows.
int I420VideoFrame::copyPlanes(int sizeY, const uint8_t* y, int sizeU, const uint8_t* u, int sizeV, const uint8_t* v,
                               int width, int height, int strideY, int strideU, int strideV, int chromaLayout) {
    if (sizeY < 1 || sizeU < 1 || sizeV < 1 || y == nullptr || u == nullptr || v == nullptr) return kVeFailed;
    // The copy gets its own strides whatever the source uses: a luma stride of 90 becomes 96, with
    // chroma strides of 48.
    const int64_t stride16 = roundUp16(strideY);
    if (!fitsStride(stride16)) {
        VE_LOGW("frame stride out of bounds: %lld", static_cast<long long>(stride16));
        return kVeFailed;
    }
    const int lumaStride = static_cast<int>(stride16);
    // Exact, because lumaStride is a multiple of 16.
    const int chromaStride = lumaStride / 2;
    if (ValidateDimensions(width, height, lumaStride, chromaStride, chromaStride) != 0) return kVeFailed;
    // Whatever the frame's layout, the source must hold a whole picture.
    const int rows = chromaRows(height, chromaLayout);
    // Also guards the row copies below, which trust the strides and row counts and would otherwise
    // read past the caller's memory.
    if (!sourceHoldsPicture("CopyPlanes", sizeY, sizeU, sizeV, width, height, strideY, strideU, strideV, rows)) {
        return kVeFailed;
    }
    width_ = width;
    height_ = height;
    // Luma rows are copied at the full source stride, so the caller's padding comes along;
    // PadRightEdge later overwrites it from the width on. CopyRows refuses rows longer than the
    // target stride, hence the cut for chroma: with a chroma stride of 48, a source stride of 64
    // gives 48 bytes per row.
    const int lumaSize = lumaStride * height;
    const int chromaSize = chromaStride * rows;
    // A source chroma row wider than ours is cut to our stride.
    if (planes_[kY].CopyRows(lumaSize, lumaStride, strideY, height, y, strideY) != 0 ||
        planes_[kU].CopyRows(chromaSize, chromaStride, std::min(strideU, chromaStride), rows, u, strideU) != 0 ||
        planes_[kV].CopyRows(chromaSize, chromaStride, std::min(strideV, chromaStride), rows, v, strideV) != 0) {
        return kVeFailed;
    }
    return 0;
}

int I420VideoFrame::CopyPlanes(int sizeY, const uint8_t* y, int sizeU, const uint8_t* u, int sizeV, const uint8_t* v,
                               int width, int height, int strideY, int strideU, int strideV) {
    // The planes now hold 4:2:0 chroma rows whatever the frame held before.
    return I420VideoFrame::CopyPlanesWithLayout(sizeY, y, sizeU, u, sizeV, v, width, height, strideY, strideU, strideV,
                                                kLayout420);
}

int I420VideoFrame::CopyPlanesWithLayout(int sizeY, const uint8_t* y, int sizeU, const uint8_t* u, int sizeV,
                                         const uint8_t* v, int width, int height, int strideY, int strideU, int strideV,
                                         int newLayout) {
    if (copyPlanes(sizeY, y, sizeU, u, sizeV, v, width, height, strideY, strideU, strideV, newLayout) != 0) {
        return kVeFailed;
    }
    // Has to be set before PadRightEdge, which takes the number of chroma rows from it.
    layout = newLayout;
    PadRightEdge();
    flags |= kFlagYUV;
    return 0;
}

// Borrows the caller's planes at their own strides, with no rounding to 16. The memory must stay
// valid for as long as the frame uses it, and it must be writable: padding writes into the bytes
// between the picture's width and the stride. Memory the frame owned before is freed by
// FramePlane::Wrap.
int I420VideoFrame::WrapPlanesWithLayout(int sizeY, uint8_t* y, int sizeU, uint8_t* u, int sizeV, uint8_t* v, int width,
                                         int height, int strideY, int strideU, int strideV, int newLayout) {
    if (sizeY < 1 || sizeU < 1 || sizeV < 1 || y == nullptr || u == nullptr || v == nullptr) return kVeFailed;
    if (ValidateDimensions(width, height, strideY, strideU, strideV) != 0) return kVeFailed;
    // The planes are read and padded as a whole picture later, so the
    // caller's memory must hold one.
    const int rows = chromaRows(height, newLayout);
    if (!sourceHoldsPicture("WrapPlanes", sizeY, sizeU, sizeV, width, height, strideY, strideU, strideV, rows)) {
        return kVeFailed;
    }
    width_ = width;
    layout = newLayout;
    height_ = height;
    planes_[kY].Wrap(sizeY, strideY, y);
    planes_[kU].Wrap(sizeU, strideU, u);
    planes_[kV].Wrap(sizeV, strideV, v);
    PadRightEdge();
    flags |= kFlagYUV;
    return 0;
}

int I420VideoFrame::WrapPlanes(int sizeY, uint8_t* y, int sizeU, uint8_t* u, int sizeV, uint8_t* v, int width,
                               int height, int strideY, int strideU, int strideV) {
    return WrapPlanesWithLayout(sizeY, y, sizeU, u, sizeV, v, width, height, strideY, strideU, strideV, kLayout420);
}

// Makes a deep copy in memory of this frame's own, even when the source wraps a caller's planes. A
// source without planes, such as one carrying only a texture, is refused by copyPlanes.
// Attachments and the third and fourth stamps are not taken over; this frame keeps its own.
int I420VideoFrame::CopyFrom(const I420VideoFrame& source) {
    if (&source == this) return 0;
    // Chroma rows follow the source's layout, so a copy of a full-height
    // chroma frame holds all of its rows.
    const int r = copyPlanes(source.AllocatedSize(kY), source.Buffer(kY), source.AllocatedSize(kU), source.Buffer(kU),
                             source.AllocatedSize(kV), source.Buffer(kV), source.Width(), source.Height(),
                             source.Stride(kY), source.Stride(kU), source.Stride(kV), source.layout);
    // The remaining fields are left alone on failure.
    if (r != 0) return r;
    PadRightEdge();
    stamps_[0] = source.stamps_[0];
    stamps_[1] = source.stamps_[1];
    flags = source.flags;
    textureId = source.textureId;
    textureType = source.textureType;
    outputHandle = source.outputHandle;
    layout = source.layout;
    colourRange = source.colourRange;
    colourMatrix = source.colourMatrix;
    std::memcpy(textureMatrix, source.textureMatrix, sizeof(textureMatrix));
    return 0;
}

// Exchanges plane pointers rather than pixels, so the cost does not depend on the picture size and
// wrapped memory stays wrapped in its new frame. Attachments and the third and fourth stamps stay
// with their objects.
void I420VideoFrame::Swap(I420VideoFrame& other) {
    for (int i = 0; i < 3; ++i) planes_[i].Swap(other.planes_[i]);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(stamps_[0], other.stamps_[0]);
    std::swap(stamps_[1], other.stamps_[1]);
    std::swap(flags, other.flags);
    std::swap(textureId, other.textureId);
    std::swap(textureType, other.textureType);
    std::swap(outputHandle, other.outputHandle);
    std::swap(textureMatrix, other.textureMatrix);
    std::swap(layout, other.layout);
    std::swap(colourRange, other.colourRange);
    std::swap(colourMatrix, other.colourMatrix);
}

void I420VideoFrame::PadRightEdge() {
    // The luma stride decides for all three planes: if it equals the width, the chroma planes are
    // not padded either.
    if (planes_[kY].stride == width_ || width_ < 1 || height_ < 1) return;
    padPlane(planes_[kY], width_, height_);
    const int half = i420ChromaExtent(width_);
    const int rows = chromaRows(height_, layout);
    padPlane(planes_[kU], half, rows);
    padPlane(planes_[kV], half, rows);
}

// An index outside 0 to 2 gives null here, and -1 from AllocatedSize and Stride.
const uint8_t* I420VideoFrame::Buffer(int plane) const {
    return plane >= 0 && plane < 3 ? planes_[plane].buffer : nullptr;
}

uint8_t* I420VideoFrame::Buffer(int plane) { return plane >= 0 && plane < 3 ? planes_[plane].buffer : nullptr; }

// The capacity, not the bytes in use: it can exceed the current picture after a larger one, and
// ResetPlaneSizes does not change it.
int I420VideoFrame::AllocatedSize(int plane) const {
    return plane >= 0 && plane < 3 ? planes_[plane].allocatedSize : -1;
}

int I420VideoFrame::Stride(int plane) const { return plane >= 0 && plane < 3 ? planes_[plane].stride : -1; }

// Validates against the strides the planes have now. On a new frame these are zero, so the two
// named layouts refuse every width; SetSize, which works out strides of its own, can give such a
// frame a size.
int I420VideoFrame::SetWidth(int width) {
    if (ValidateDimensions(width, height_, planes_[kY].stride, planes_[kU].stride, planes_[kV].stride) != 0) {
        return kVeFailed;
    }
    // As SetSize: a frame with planes never claims more than they hold.
    if (!IsEmpty() && !holdsPicture(width, height_)) {
        VE_LOGW("SetWidth refused: %dx%d does not fit the frame's planes", width, height_);
        return kVeFailed;
    }
    width_ = width;
    return 0;
}

// Follows the rules of SetWidth. Lowering the height frees nothing, and it can be raised again as
// far as the planes reach.
int I420VideoFrame::SetHeight(int height) {
    if (ValidateDimensions(width_, height, planes_[kY].stride, planes_[kU].stride, planes_[kV].stride) != 0) {
        return kVeFailed;
    }
    if (!IsEmpty() && !holdsPicture(width_, height)) {
        VE_LOGW("SetHeight refused: %dx%d does not fit the frame's planes", width_, height);
        return kVeFailed;
    }
    height_ = height;
    return 0;
}

int I420VideoFrame::Width() const { return width_; }
int I420VideoFrame::Height() const { return height_; }
void I420VideoFrame::SetTimestamp(uint32_t stamp) { stamps_[0] = stamp; }
uint32_t I420VideoFrame::Timestamp() const { return stamps_[0]; }
void I420VideoFrame::SetTimestampB(uint32_t stamp) { stamps_[1] = stamp; }
uint32_t I420VideoFrame::TimestampB() const { return stamps_[1]; }
void I420VideoFrame::SetTimestampC(uint32_t stamp) { stamps_[2] = stamp; }
void I420VideoFrame::SetTimestampD(uint32_t stamp) { stamps_[3] = stamp; }
uint32_t I420VideoFrame::TimestampD() const { return stamps_[3]; }
uint32_t I420VideoFrame::TimestampC() const { return stamps_[2]; }

// Judged by the bytes in use, not by the pointers: after ResetPlaneSizes a frame is empty although
// its buffers and strides remain.
bool I420VideoFrame::IsEmpty() const {
    return planes_[kY].planeSize == 0 && planes_[kU].planeSize == 0 && planes_[kV].planeSize == 0;
}

// Keeps the memory, so a later allocation of the same size or less reuses owned buffers instead of
// asking for new ones.
void I420VideoFrame::ResetPlaneSizes() {
    for (FramePlane& plane : planes_) plane.planeSize = 0;
}

void* I420VideoFrame::NativeHandle() const { return nullptr; }

// Checks against the layout the frame has now; the lower-case overload takes the layout as an
// argument, for callers about to change it.
int I420VideoFrame::ValidateDimensions(int width, int height, int strideY, int strideU, int strideV) const {
    return validateDimensions(width, height, strideY, strideU, strideV, layout);
}

int I420VideoFrame::validateDimensions(int width, int height, int strideY, int strideU, int strideV, int frameLayout) {
    // Every layout is bounded, so no size computed from these can overflow.
    if (width < 0 || width > kMaxDimension || height < 0 || height > kMaxDimension || strideY < 0 ||
        strideY > kMaxStride || strideU < 0 || strideU > kMaxStride || strideV < 0 || strideV > kMaxStride) {
        VE_LOGW("frame dimensions out of bounds: %dx%d, strides %d %d %d", width, height, strideY, strideU, strideV);
        return kVeFailed;
    }
    const int half = i420ChromaExtent(width);
    // Example: 640x480 with three zero strides is accepted in a layout outside the two named ones,
    // and refused in those two, as a stride of 0 is below the width.
    if (frameLayout != kLayout420 && frameLayout != kLayoutFullHeightChroma) {
        // A frame without planes (zero strides) carries only a size, as a
        // texture frame does; planes of any layout must span the width.
        if (strideY == 0 && strideU == 0 && strideV == 0) return 0;
        return strideY >= width && strideU >= half && strideV >= half ? 0 : kVeFailed;
    }
    if (width < 1 || height < 1 || strideY < width || strideU < half || strideV < half) return kVeFailed;
    return 0;
}

// Replaces a value already stored under the key. Key 0 and null values are refused, so a null from
// GetAttachment can only mean that nothing is stored there.
int I420VideoFrame::SetAttachment(int key, std::shared_ptr<IMetaDataInfo> value) {
    if (key == 0 || !value) return kVeBadArgument;
    try {
        // Adding a new key may allocate; running out of memory becomes a status code, so the
        // exception does not reach the caller.
        attachments_[key] = std::move(value);
    } catch (const std::bad_alloc&) {
        return kVeFailed;
    }
    return 0;
}

// The returned pointer shares ownership, so the value outlives its replacement or the frame for as
// long as the caller holds it.
std::shared_ptr<IMetaDataInfo> I420VideoFrame::GetAttachment(int key) const {
    const auto it = attachments_.find(key);
    return it != attachments_.end() ? it->second : nullptr;
}

}  // namespace qel::video
