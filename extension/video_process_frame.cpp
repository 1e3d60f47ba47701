// The per-frame road from a host frame description into the engine and back.
#include <cstring>

#include "decimal_text.h"
#include "extension_keys.h"
#include "face_landmark_holder.h"
#include "vistrel/ve_status.h"
#include "json_document.h"
#include "video_process.h"

namespace qel::ext {
namespace {

using video::kVeBadArgument;
using video::VideoFrameDesc;

// One row of a lookup from a host colour code to the engine's code.
struct CodeMap {
    int32_t host;
    int32_t engine;
};

// Host codes are those of ITU-T H.273; a code a table does not list maps to 0.
// HLG (18) is the engine's 15, so that HLG frames, this layer's own SDR to HDR
// results among them, reach the HDR to SDR conversion.
constexpr CodeMap kHostPrimariesToEngine[] = {{1, 1}, {2, -1}, {4, 4},  {5, 2},  {6, 4},  {7, 1},
                                              {8, 1}, {9, 6},  {10, 5}, {11, 5}, {12, 5}, {22, -1}};
constexpr CodeMap kHostTransferToEngine[] = {{1, 0},   {2, -1},  {4, 1},   {5, 2},   {6, 3},  {7, 4},
                                             {8, 5},   {9, 6},   {10, 7},  {11, 8},  {12, 9}, {13, 10},
                                             {14, 11}, {15, 12}, {16, 13}, {17, 14}, {18, 15}};
constexpr CodeMap kHostMatrixToEngine[] = {{0, 0}, {1, 1}, {2, -1}, {4, 2},  {5, 3},   {6, 4},   {7, 5},
                                           {8, 6}, {9, 7}, {10, 8}, {11, 9}, {12, -1}, {13, -1}, {14, -1}};
constexpr CodeMap kHostRangeToEngine[] = {{0, -1}, {1, 0}, {2, 1}, {3, -1}};

// Returns the first match. The fallback 0 differs from the tables' -1 and can equal a real entry:
// host transfer 3 is not listed and gives 0, the same as host transfer 1.
template <size_t N>
constexpr int32_t mapCode(const CodeMap (&table)[N], int32_t host) {
    for (const CodeMap& m : table)
        if (m.host == host) return m.engine;
    return 0;
}

// Engine raw formats.
constexpr uint32_t kEngineFormatI420 = 1;
constexpr uint32_t kEngineFormatI420x16 = 9;

// The two conversion modes: what the engine is given and how the description
// reads after a successful conversion.
struct Conversion {
    // Compared with sdrHdrMode_; a row applies only if the input format matches too.
    int32_t mode;
    int32_t inputFormat;
    uint32_t engineFormat;
    // A log format that takes the result as its single %d.
    const char* resultLog;
    // Host codes, not engine codes, since they are written back into the host's description.
    int32_t range, matrixCoefficients, primaries, transfer, outputFormat;
    // Ratio of output to input bytes: 1/2 from 16-bit to 8-bit samples, 2/1 the other way.
    int32_t sizeNumerator, sizeDenominator;
};
constexpr Conversion kConversions[] = {
    {1, kHostFormatI420x16, kEngineFormatI420x16, "VideoProcess HDR2SDR result: %d", 2, 1, 1, 1, kHostFormatI420, 1, 2},
    {2, kHostFormatI420, kEngineFormatI420, "VideoProcess SDR2HDR result: %d", 2, 9, 9, 18, kHostFormatI420x16, 2, 1},
};

// Null means the frame is processed without conversion, as for an 8-bit frame in mode 1.
const Conversion* conversionFor(int32_t mode, int32_t format) {
    for (const Conversion& c : kConversions)
        if (c.mode == mode && c.inputFormat == format) return &c;
    return nullptr;
}

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Why a frame's buffers cannot be handed to the engine, or null. The engine
// reads a whole picture of the frame's size from every buffer it is given.
const char* refusalOf(const HostFrameDescription& f, int32_t mode) {
    const bool buffer = f.type == kHostFrameBuffer;
    const bool companion = f.type == kHostFrameTextureWithBuffer && f.yuvFormat == kHostFormatI420 && f.yuvSize > 0;
    // Plain textures, textures without a usable companion and native handles bring no buffer to
    // measure, so they pass.
    if (!buffer && !companion) return nullptr;
    // Kept in 64 bits for the comparisons below. A 1280x720 I420 picture takes 1382400 bytes, so
    // its 16-bit form must bring at least 2764800.
    const int64_t picture = i420Bytes(f.width, f.height);
    if (picture == 0) return "width and height must be positive";
    if (companion) return f.yuvData && f.yuvSize >= picture ? nullptr : "companion buffer smaller than its picture";
    if (!f.data) return "no buffer";
    if (f.format == kHostFormatI420x16) {
        // 16-bit samples are never read as 8-bit ones.
        if (mode != 1) return "16-bit frame outside HDR to SDR conversion";
        return f.size >= 2 * picture ? nullptr : "buffer smaller than its picture";
    }
    if (f.format != kHostFormatI420) return "pixel format not supported";
    return f.size >= picture ? nullptr : "buffer smaller than its picture";
}

}  // namespace

// Maps the colour codes, refuses unfit buffers, calls the engine entry that suits the frame type,
// and writes the outcome back into the same description. Early returns for a missing engine, a
// null frame or a refusal skip the cost statistics.
int VideoProcess::processFrame(HostFrameDescription* frame) {
    // Loaded once, so the null check and the later calls use the same pointer.
    video::IVideoProcessEngine* engine = this->engine();
    if (!engine) return video::kVeNotInitialized;
    if (!frame) return kVeBadArgument;
    const uint64_t start = clock_();

    // The four codes must be set before rawRecord runs, because it reads them from the members.
    range_ = mapCode(kHostRangeToEngine, frame->range);
    matrixCoefficients_ = mapCode(kHostMatrixToEngine, frame->matrixCoefficients);
    primaries_ = mapCode(kHostPrimariesToEngine, frame->primaries);
    transfer_ = mapCode(kHostTransferToEngine, frame->transfer);

    if (frame->type != lastFrameType_ ||
        (frame->type == kHostFrameTextureWithBuffer && frame->yuvFormat != lastYuvFormat_)) {
        lastFrameType_ = frame->type;
        if (frame->type == kHostFrameTextureWithBuffer) lastYuvFormat_ = frame->yuvFormat;
        log(kHostLogInfo, "VideoProcess frame type changed: %d, format: %d", lastFrameType_, lastYuvFormat_);
    }

    // Describes a raw buffer with the frame's size and colour. Zeroing first gives the fields not
    // set here a known value. A colour code of -1 becomes 0xFFFFFFFF in the unsigned fields.
    auto rawRecord = [&](uint32_t format, void* data, int64_t size) {
        VideoFrameDesc d;
        std::memset(&d, 0, sizeof(d));
        d.kind = video::kFrameKindRaw;
        d.raw.format = format;
        d.raw.data = data;
        d.raw.size = size;
        d.raw.colour = {static_cast<uint32_t>(primaries_), static_cast<uint32_t>(transfer_),
                        static_cast<uint32_t>(matrixCoefficients_), static_cast<uint32_t>(range_)};
        d.width = frame->width;
        d.height = frame->height;
        return d;
    };
    // Logs a conversion result only when it differs from the previous one; the remembered value
    // starts at 0, so a first success is silent.
    auto logHdrResult = [&](const char* format, int result) {
        if (result == lastHdrResult_) return;
        lastHdrResult_ = result;
        log(kHostLogInfo, format, result);
    };

    // Read once, so that the refusal check and the choice of conversion agree even if the mode is
    // changed meanwhile.
    const int32_t mode = sdrHdrMode_.load(std::memory_order_relaxed);
    if (const char* why = refusalOf(*frame, mode)) {
        // Only the first of a run of refusals is logged; an accepted frame arms the message again.
        if (!lastRefusalLogged_) log(kHostLogError, "VideoProcess frame refused: %s", why);
        lastRefusalLogged_ = true;
        return kVeBadArgument;
    }
    lastRefusalLogged_ = false;

    int result = -1;
    bool called = true;
    switch (frame->type) {
        case kHostFrameBuffer:
            if (const Conversion* c = conversionFor(mode, frame->format)) {
                const VideoFrameDesc d = rawRecord(c->engineFormat, frame->data, frame->size);
                result = engine->processYUVFrame(&d);
                logHdrResult(c->resultLog, result);
                // The description changes only on success; after a failure it still describes the
                // input.
                if (result == 0) {
                    frame->range = c->range;
                    frame->matrixCoefficients = c->matrixCoefficients;
                    frame->primaries = c->primaries;
                    frame->transfer = c->transfer;
                    frame->format = c->outputFormat;
                    // A size of 3110400 becomes 6220800 in mode 2, and that size becomes 3110400
                    // in mode 1. Multiplying first keeps the division from cutting the 1/2 ratio
                    // to 0.
                    frame->size = frame->size * c->sizeNumerator / c->sizeDenominator;
                }
            } else {
                // The format is 8-bit I420 here: refusalOf turns away other formats, and 16-bit
                // input in mode 1 took the conversion branch.
                const VideoFrameDesc d = rawRecord(kEngineFormatI420, frame->data, frame->size);
                result = engine->processYUVFrame(&d);
            }
            break;
        case kHostFrameTexture:
        case kHostFrameTextureWithBuffer: {
            // The same condition as in refusalOf, so a companion passed on below has had its size
            // checked.
            const bool companion =
                frame->type == kHostFrameTextureWithBuffer && frame->yuvFormat == kHostFormatI420 && frame->yuvSize > 0;
            VideoFrameDesc texture;
            std::memset(&texture, 0, sizeof(texture));
            texture.kind = video::kFrameKindTexture;
            // In texture frames the host's fields have other meanings: format holds the texture
            // type and size holds the texture id.
            texture.texture.textureType = static_cast<uint32_t>(frame->format);
            std::memcpy(texture.texture.reserved1, &frame->data, sizeof(frame->data));
            texture.texture.textureId = frame->size;
            std::memcpy(texture.texture.textureMatrix, frame->matrix, sizeof(frame->matrix));
            texture.width = frame->width;
            texture.height = frame->height;
            const VideoFrameDesc yuv = rawRecord(kEngineFormatI420, frame->yuvData, frame->yuvSize);
            // Starts as -1, so an engine that reports success without setting an id fails the test
            // for a positive id and the frame keeps its texture.
            uint32_t outTextureId = static_cast<uint32_t>(-1);
            uint64_t outValue = 0;
            result = engine->processTextureFrame(&texture, companion ? &yuv : nullptr, &outTextureId, &outValue);
            if (result == 0 && static_cast<int32_t>(outTextureId) > 0) {
                // Compared before size is overwritten below. The old matrix belongs to the input
                // texture, so a different output texture gets the identity, while the same id
                // keeps its matrix.
                if (frame->size != static_cast<int32_t>(outTextureId))
                    std::memcpy(frame->matrix, kIdentity, sizeof(kIdentity));
                frame->size = static_cast<int32_t>(outTextureId);
                frame->format = kHostFormatI420;
                // A 0 leaves the value the host had put there.
                if (outValue != 0) frame->outputValue = outValue;
            }
            break;
        }
        case kHostFrameNativeHandle: {
            VideoFrameDesc d;
            std::memset(&d, 0, sizeof(d));
            d.kind = video::kFrameKindHandle;
            d.native.handle = hostNativeHandle(*frame);
            d.width = frame->width;
            d.height = frame->height;
            result = engine->processHandleFrame(&d);
            break;
        }
        default:
            // An unknown type reaches no engine call and returns -1, but it still counts as a
            // frame in the window; the flag keeps the sharpen reports from being sent for it.
            called = false;
            break;
    }

    const uint64_t end = clock_();
    ++frameCount_;
    const auto cost = static_cast<int32_t>(end - start);
    if (hostControl_) hostControl_->reportCost(cost);
    costSum_ += cost;
    // The start is 0 before the first window, so the first frame normally gets here at once and
    // closeStatsWindow only sets the start time.
    if (end - statsWindowStart_ > 3000) closeStatsWindow(end, called);
    return result;
}

// Reports the average cost of the window and opens the next one. The counters are cleared even
// when nothing was reported, so that old frames do not weigh on the new average.
void VideoProcess::closeStatsWindow(uint64_t end, bool called) {
    if (statsWindowStart_ != 0 && frameCount_ != 0 && hostControl_) {
        // Whole milliseconds, rounded down: 127 over 10 frames gives 12. The frameCount_ test
        // above keeps this from dividing by zero.
        const int32_t avg = costSum_ / frameCount_;
        if (filterName_ == kFilterSharpen) {
            if (called) {
                hostControl_->reportValue(kReportSharpenType, kSharpenTypeFull);
                hostControl_->reportValue(kReportSharpenCost, avg);
                JsonDocument event;
                event.makeObject();
                event.setInt(keys::sharpen::kUid, uid_.load(std::memory_order_relaxed));
                event.setInt(kKeyType, kSharpenTypeFull);
                hostControl_->fireEvent(kEventSharpenType, event.print(false).c_str());
                // Smooths over windows, starting from 0. With a steady 30 it goes 6, 10.8, 14.6,
                // 17.7, 20.2, so a limit of 20 is passed only in the fifth window and a single
                // slow one does not trigger the lowered type.
                sharpenCostAverage_ = static_cast<float>(avg) * 0.2f + sharpenCostAverage_ * 0.8f;
                log(kHostLogInfo, "avg gpu sharpen sr cost time is%f, cost%d,\n",
                    static_cast<double>(sharpenCostAverage_), avg);
                const int32_t maxCost = maxCostTime_.load(std::memory_order_relaxed);
                if (sharpenCostAverage_ > static_cast<float>(maxCost)) {
                    // Reuses the event and replaces only its type, so the uid stays the same; the
                    // host receives the full type first and the lowered one after it.
                    event.setInt(kKeyType, kSharpenTypeLowered);
                    hostControl_->fireEvent(kEventSharpenType, event.print(false).c_str());
                    log(kHostLogInfo, "avg gpu sharpen sr cost time is%f, max:%d,\n",
                        static_cast<double>(sharpenCostAverage_), maxCost);
                    hostControl_->reportCost(0);
                    hostControl_->reportMessage(0, kMessageCostTooLarge);
                }
            }
        } else {
            log(kHostLogInfo, "BeautyEngine process avg time:%s", decimalText(avg).c_str());
        }
    }
    // Becomes nonzero here, which allows the next closing to report.
    statsWindowStart_ = end;
    frameCount_ = 0;
    costSum_ = 0;
}

}  // namespace qel::ext
