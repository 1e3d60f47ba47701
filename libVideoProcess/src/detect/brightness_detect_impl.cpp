/*
 * Measures the brightness of a frame from its luma plane in two passes over the same subsampled
 * grid. Process checks the arguments, then CalcLumaStats fills the histogram, sums and means, and
 * CalcLumaDistribution derives the dark ratio, spread and percentiles from them. The second pass
 * reads the count, mean, shift and histogram left by the first, so the order is fixed and both
 * need the same frame. A rejected frame leaves the previous record untouched.
 */
#include "detect/brightness_detect_impl.h"

#include <cmath>

#include "detect/detector_names.h"
#include "foundation/engine_logger.h"
#include "vistrel/ve_status.h"

namespace qel::video {

BrightnessDetectImpl::BrightnessDetectImpl()
    : IDetectBase(kDetectBrightness, kBrightnessDetectorName), stats_(std::make_shared<MetaDataFrameStats>()) {}

const std::array<int32_t, 256>& BrightnessDetectImpl::LogTable() {
    static const std::array<int32_t, 256> table = [] {
        std::array<int32_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            t[static_cast<size_t>(v)] = static_cast<int32_t>(1000.0 * std::log(v / 255.0 + 0.001));
        }
        // The formula gives about -759.9995 for 119 and 0.9995 for 255, which truncate to -759 and
        // 0; these entries hold the values rounded away from zero instead.
        t[119] = -760;
        t[255] = 1;
        return t;
    }();
    return table;
}

// The step is 1 << shift in both directions, which bounds the work on large frames: 1920 x 1080
// gives shift 3, so 240 x 135 = 32400 samples are read.
int BrightnessDetectImpl::SampleShift(int64_t area) {
    if (area < 25344) return 0;   // below 176 x 144: every pixel
    if (area < 101376) return 1;  // below 352 x 288
    if (area < 307200) return 2;  // below 640 x 480
    return 3;
}

int BrightnessDetectImpl::Process(int format, int width, int height, const uint8_t* data, int size, int stride) {
    if (!enabled) {
        VE_LOGE("BrightnessDetectImpl error, not enable");
        return kVeNotReady;
    }
    if (stride == 0) stride = width;
    // The last row needs only width bytes, not a full stride: 640 x 480 with stride 704 needs 704
    // x 479 + 640 = 337856. The 64-bit product keeps large sizes from overflowing.
    const bool sizeOk = width >= 1 && height >= 1 && size >= 1 && stride >= width &&
                        static_cast<int64_t>(size) >= static_cast<int64_t>(stride) * (height - 1) + width;
    if (data == nullptr || !stats_ || format != 1 || !sizeOk) {
        VE_LOGE("BrightnessDetectImpl error, ERR_INVALID_ARGUMENT, data:%p, format:%d, width:%d, size:%d",
                static_cast<const void*>(data), format, width, size);
        return kVeBadArgument;
    }
    CalcLumaStats(data, width, height, stride, *stats_);
    CalcLumaDistribution(data, width, height, stride, *stats_);
    return 0;
}

void BrightnessDetectImpl::CalcLumaStats(const uint8_t* data, int width, int height, int stride,
                                         MetaDataFrameStats& stats) {
    // The record is reused from frame to frame, so everything but its type is cleared before the
    // histogram and sums accumulate again.
    const int type = stats.metaType;
    stats = MetaDataFrameStats();
    stats.metaType = type;
    stats.p95 = 0;

    const int shift = SampleShift(static_cast<int64_t>(width) * height);
    stats.xShift = static_cast<uint8_t>(shift);
    stats.yShift = static_cast<uint8_t>(shift);
    const int step = 1 << shift;
    const auto& table = LogTable();

    int count = 0;
    for (int y = 0; y < height; y += step) {
        const uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; x += step) {
            const uint8_t v = row[x];
            ++stats.hist[v];
            stats.sum += v;
            stats.logSum += table[v];
            ++count;
        }
    }
    // The samples actually taken: a width or height that is not a multiple of
    // the step adds a column or row, so the nominal area / 4^shift would let the
    // mean exceed 255.
    stats.count = count;
    // Needs at least one sample; Process ensures it by refusing a width or height below 1. The
    // division drops the fraction.
    stats.mean = stats.sum / static_cast<uint32_t>(count);
    // Undoes the table's factor of 1000 and gives the geometric mean on a 0 to 1 scale: if every
    // sample is 119, this is exp(-0.76), about 0.468.
    stats.logMean = static_cast<float>(std::exp(static_cast<double>(stats.logSum) / (count * 1000.0)));
    VE_LOGD("logMean=%4f \xef\xbc\x8cstats->mean = %d\n", static_cast<double>(stats.logMean),
            static_cast<int>(stats.mean));
}

void BrightnessDetectImpl::CalcLumaDistribution(const uint8_t* data, int width, int height, int stride,
                                                MetaDataFrameStats& stats) {
    const int count = stats.count;
    if (count <= 0) return;
    uint32_t dark = 0;
    for (int b = 0; b < 100; ++b) dark += stats.hist[b];
    stats.darkRatio = static_cast<float>(dark) / static_cast<float>(count);

    // Squares are summed in float, sample by sample on the grid of CalcLumaStats.
    const int step = 1 << stats.xShift;
    const int mean = static_cast<int>(stats.mean);
    float squares = 0.0f;
    for (int y = 0; y < height; y += step) {
        const uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; x += step) {
            const int d = row[x] - mean;
            squares += static_cast<float>(d * d);
        }
    }
    stats.stdDev = std::sqrt(squares / static_cast<float>(count));

    const float t5 = static_cast<float>(count) * 0.05f;
    const float t50 = static_cast<float>(count) * 0.5f;
    const float t95 = static_cast<float>(count) * 0.95f;
    // Each percentile ends as the last level at which the running count is still below its share,
    // one under the level that reaches it. With all samples at 80, all three become 79. These
    // starting values stay when level 0 alone reaches the share.
    stats.p5 = 0;
    stats.p50 = 120;
    stats.p95 = 255;
    uint32_t c = 0;
    for (int b = 0; b < 256; ++b) {
        c += stats.hist[b];
        const float cf = static_cast<float>(c);
        if (t5 > cf) stats.p5 = b;
        if (t50 > cf) stats.p50 = b;
        if (t95 > cf) {
            stats.p95 = b;
        } else {
            // The count never falls and 95 % is the largest share, so no later level can change a
            // result.
            break;
        }
    }
}

}  // namespace qel::video
