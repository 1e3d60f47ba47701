#pragma once

#include <cstdint>

#include "vistrel/meta_data_info.h"

namespace qel::video {

inline constexpr int kMetaFrameStats = 1;

// Luma statistics of one frame, measured on a subsampled grid.
class MetaDataFrameStats : public IMetaDataInfo {
public:
    MetaDataFrameStats() { metaType = kMetaFrameStats; }

    uint32_t hist[256] = {};
    uint32_t mean = 0;
    uint32_t sum = 0;
    int count = 0;  // samples taken
    uint8_t xShift = 0;
    uint8_t yShift = 0;
    float darkRatio = 0.0f;
    float stdDev = 0.0f;
    float logMean = 0.0f;
    int64_t logSum = 0;
    int p50 = 0;
    int p5 = 0;
    int p95 = 255;
};

}  // namespace qel::video
