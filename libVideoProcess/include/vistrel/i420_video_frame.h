#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "vistrel/frame_plane.h"
#include "vistrel/meta_data_info.h"

namespace qel::video {

// The frame that travels through the engine: three 8-bit planes, or a GL
// texture with its matrix, or both, plus colour codes and detection results.
// Results are 0 on success and -1 on failure unless stated.
class I420VideoFrame {
public:
    enum Plane : int { kY = 0, kU = 1, kV = 2 };
    enum Flags : unsigned int { kFlagYUV = 1u, kFlagTexture = 2u };
    enum Layout : int { kLayoutUnset = 0, kLayout420 = 1, kLayoutFullHeightChroma = 2 };
    // Larger frames are refused rather than risk sizes that overflow.
    static constexpr int kMaxDimension = 16384;
    static constexpr int kMaxStride = 4 * kMaxDimension;

    // A new frame, or null when memory runs out.
    static I420VideoFrame* Create();
    static void deleter(I420VideoFrame* frame);

    virtual ~I420VideoFrame();
    I420VideoFrame(const I420VideoFrame&) = delete;
    I420VideoFrame& operator=(const I420VideoFrame&) = delete;

    virtual int Allocate(int width, int height, int strideY, int strideU, int strideV);
    virtual int AllocateWithLayout(int width, int height, int strideY, int strideU, int strideV, int layout);
    virtual int SetSize(int width, int height, int strideY, int strideU, int strideV);
    virtual int CopyPlanes(int sizeY, const uint8_t* y, int sizeU, const uint8_t* u, int sizeV, const uint8_t* v,
                           int width, int height, int strideY, int strideU, int strideV);
    virtual int CopyPlanesWithLayout(int sizeY, const uint8_t* y, int sizeU, const uint8_t* u, int sizeV,
                                     const uint8_t* v, int width, int height, int strideY, int strideU, int strideV,
                                     int layout);
    // Points the planes at the caller's memory; nothing is copied or ever freed.
    virtual int WrapPlanesWithLayout(int sizeY, uint8_t* y, int sizeU, uint8_t* u, int sizeV, uint8_t* v, int width,
                                     int height, int strideY, int strideU, int strideV, int layout);
    virtual int WrapPlanes(int sizeY, uint8_t* y, int sizeU, uint8_t* u, int sizeV, uint8_t* v, int width, int height,
                           int strideY, int strideU, int strideV);
    virtual int CopyFrom(const I420VideoFrame& source);
    virtual void Swap(I420VideoFrame& other);
    // Repeats the last picture column into the row padding of each plane.
    virtual void PadRightEdge();
    virtual const uint8_t* Buffer(int plane) const;
    virtual uint8_t* Buffer(int plane);
    virtual int AllocatedSize(int plane) const;
    virtual int Stride(int plane) const;
    virtual int SetWidth(int width);
    virtual int SetHeight(int height);
    virtual int Width() const;
    virtual int Height() const;
    virtual void SetTimestamp(uint32_t stamp);
    virtual uint32_t Timestamp() const;
    virtual void SetTimestampB(uint32_t stamp);
    virtual uint32_t TimestampB() const;
    virtual bool IsEmpty() const;
    virtual void ResetPlaneSizes();
    virtual void* NativeHandle() const;
    virtual void SetTimestampC(uint32_t stamp);
    virtual void SetTimestampD(uint32_t stamp);
    virtual uint32_t TimestampD() const;
    virtual uint32_t TimestampC() const;
    virtual int ValidateDimensions(int width, int height, int strideY, int strideU, int strideV) const;

    // -6 for key 0 or an empty value; replaces an earlier value under the key.
    int SetAttachment(int key, std::shared_ptr<IMetaDataInfo> value);
    std::shared_ptr<IMetaDataInfo> GetAttachment(int key) const;

    // Plain fields that the engine and the effects read and write directly.
    unsigned int flags = 0;
    uint32_t textureId = 0;
    int textureType = 2;
    float textureMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int layout = kLayoutUnset;
    uint64_t outputHandle = 0;
    int colourRange = -1;
    int colourMatrix = -1;

protected:
    I420VideoFrame();

private:
    int copyPlanes(int sizeY, const uint8_t* y, int sizeU, const uint8_t* u, int sizeV, const uint8_t* v, int width,
                   int height, int strideY, int strideU, int strideV, int chromaLayout);
    static int chromaRows(int height, int layout);
    static int validateDimensions(int width, int height, int strideY, int strideU, int strideV, int layout);
    bool holdsPicture(int width, int height) const;

    FramePlane planes_[3];
    int width_ = 0;
    int height_ = 0;
    uint32_t stamps_[4] = {0, 0, 0, 0};
    std::map<int, std::shared_ptr<IMetaDataInfo>> attachments_;
};

// out owns a new frame when make is true; left empty otherwise.
void makeSharedI420VideoFrame(std::shared_ptr<I420VideoFrame>& out, bool make);

}  // namespace qel::video
