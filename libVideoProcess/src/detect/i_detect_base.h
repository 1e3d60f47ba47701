#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vistrel/meta_data_info.h"

namespace qel::video {

// Detection types, also the keys under which results are attached to frames.
enum DetectType : int { kDetectBrightness = 1, kDetectFace = 3 };

// A frame detector: looks at a frame's luma bytes in memory before the effects
// run and keeps one result record.
class IDetectBase {
public:
    IDetectBase(int type, std::string detectorName) : detectType(type), name(std::move(detectorName)) {}
    virtual ~IDetectBase() = default;

    virtual void Release() = 0;
    // data holds the picture in the layout named by format (1: I420, luma plane
    // first); size is the number of readable bytes at data and stride the bytes
    // from one luma row to the next (width when 0).
    virtual int Process(int format, int width, int height, const uint8_t* data, int size, int stride) = 0;
    virtual std::shared_ptr<IMetaDataInfo> GetResult() = 0;

    int detectType;
    bool enabled = false;
    std::string name;
};

}  // namespace qel::video
