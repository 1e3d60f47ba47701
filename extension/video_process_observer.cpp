// The engine's callbacks turned into host log lines, cost values and averages.
#include <string>

#include "decimal_text.h"
#include "video_process.h"

namespace qel::ext {
namespace {

// Successful detection costs are summed over a time window and logged as one average, while effect
// costs go to the host one by one and also feed a running mean per effect id. The table supplies
// an effect's report code and display name; an id outside it is still averaged, just not reported.
// Failed results return before they touch a counter. effectAverage reads the same map that
// onEffectProcessed updates.
struct EffectReport {
    int32_t effectId;
    int32_t reportCode;  // 0: none
    const char* name;    // null: "EffectId: " and the id
};

constexpr EffectReport kEffectReports[] = {
    {101, 307, "Basic Beauty"},     {102, 747, nullptr},   {104, 248, nullptr},   {105, 747, "Sharpen"},
    {106, 1017, "Advanced Beauty"}, {201, 0, "FaceShape"}, {202, 1085, "Filter"}, {203, 1109, "MakeUp"},
};

const EffectReport* findReport(int32_t id) {
    for (const EffectReport& r : kEffectReports)
        if (r.effectId == id) return &r;
    return nullptr;
}

}  // namespace

void VideoProcess::onInitialized(int code) {
    if (code == 0)
        log(kHostLogInfo, "VideoProcess extension init success");
    else
        log(kHostLogError, "VideoProcess extension init fail, err: %d", code);
}

void VideoProcess::onLog(int kind, const char* text) {
    if (!text) return;
    if (kind == video::kObserverLogError) log(kHostLogError, "%s", text);
    if (kind == video::kObserverLogInfo) log(kHostLogInfo, "%s", text);
}

void VideoProcess::onDetectResult(int result, int detectType, const std::shared_ptr<video::IMetaDataInfo>&,
                                  int costMs) {
    if (result != 0) return;
    ++detectCount_;
    const uint64_t now = clock_();
    detectCostSum_ += costMs;
    // No timer closes the window: the first successful result more than 3000 clock units after its
    // start does, so a quiet spell makes it longer.
    if (now - detectWindowStart_ > 3000) {
        // A start of 0 means no window has been opened, so nothing is logged and the reset below
        // drops this result's cost.
        if (detectWindowStart_ != 0 && detectCount_ != 0)
            log(kHostLogInfo, "VideoProcess detect type: %d, avg time: %d", detectType, detectCostSum_ / detectCount_);
        detectWindowStart_ = now;
        detectCount_ = 0;
        detectCostSum_ = 0;
    }
}

void VideoProcess::onEffectProcessed(int result, int effectId, int costMs) {
    if (result != 0) return;
    const EffectReport* report = findReport(effectId);
    if (report && report->reportCode > 0 && hostControl_) hostControl_->reportValue(report->reportCode, costMs);

    auto count = effectCounts_.find(effectId);
    if (count == effectCounts_.end()) {
        effectCounts_[effectId] = 1;
        effectAverages_[effectId] = static_cast<float>(costMs);
        return;
    }
    float& average = effectAverages_[effectId];
    const uint32_t n = count->second;
    // The mean is updated without keeping samples: a mean of 10 over 1 sample and a new cost of 20
    // give (1 * 10 + 20) / 2 = 15.
    float avg = (static_cast<float>(n) * average + static_cast<float>(costMs)) / static_cast<float>(n + 1);
    if (avg < 0.0f) avg = 0.0f;
    average = avg;
    count->second = n + 1;
    // The 301st sample logs and resets. The entry stays in the map with count 0, so the next cost
    // becomes the new mean by itself.
    if (count->second > 300) {
        const std::string name =
            report && report->name ? std::string(report->name) : "EffectId: " + decimalText(effectId);
        log(kHostLogInfo, "VideoProcess <%s> render step avg cost time: %.1f", name.c_str(), static_cast<double>(avg));
        count->second = 0;
        average = 0.0f;
    }
}

float VideoProcess::effectAverage(int effectId) const {
    auto it = effectAverages_.find(effectId);
    // -1 marks an effect never seen; 0 can also mean that its average was just reset.
    return it == effectAverages_.end() ? -1.0f : it->second;
}

}  // namespace qel::ext
