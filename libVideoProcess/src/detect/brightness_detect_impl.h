#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "detect/i_detect_base.h"
#include "detect/meta_data_frame_stats.h"

namespace qel::video {

// Luma histogram, mean, dark ratio, spread, geometric mean and percentiles of a
// frame; they drive the automatic low-light switch and the low-light tone curve.
class BrightnessDetectImpl : public IDetectBase {
public:
    BrightnessDetectImpl();

    void Release() override {}
    int Process(int format, int width, int height, const uint8_t* data, int size, int stride) override;
    // The detector's own record, not a copy: the next Process overwrites it.
    std::shared_ptr<IMetaDataInfo> GetResult() override { return stats_; }

    static void CalcLumaStats(const uint8_t* data, int width, int height, int stride, MetaDataFrameStats& stats);
    static void CalcLumaDistribution(const uint8_t* data, int width, int height, int stride, MetaDataFrameStats& stats);
    // 1000 x ln(v / 255 + 0.001), truncated, with two entries fixed by hand.
    static const std::array<int32_t, 256>& LogTable();
    // Subsampling step exponent for a frame area.
    static int SampleShift(int64_t area);

private:
    std::shared_ptr<MetaDataFrameStats> stats_;
};

}  // namespace qel::video
