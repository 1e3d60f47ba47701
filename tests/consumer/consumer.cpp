// Drives an installed library through its public headers only: create an
// engine, push one I420 frame, release. Needs a display (xvfb-run -a).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "vistrel/i_video_process_engine.h"
#include "vistrel/video_type.h"

namespace {

using qel::video::IVideoProcessEngine;
using qel::video::VideoFrameDesc;

// The engine's status for success and the public id of the low-light effect.
constexpr int kOk = 0;
constexpr int kLowLightEffect = 104;

// Keeps the result of each processed frame in order, so main can check both how many callbacks
// came and what they reported.
class FrameCounter : public qel::video::IVideoProcessEngineObserver {
public:
    void onInitialized(int) override {}
    // The engine prints its own log lines.
    void onLog(int, const char*) override {}
    void onDetectResult(int, int, const std::shared_ptr<qel::video::IMetaDataInfo>&, int) override {}
    void onEffectProcessed(int, int, int) override {}
    void onFrameProcessed(int result) override { results.push_back(result); }

    std::vector<int> results;
};

// Always returns 1, so main can report a failed step and leave with a failing exit code in one
// statement.
int fail(const char* what, int code) {
    std::fprintf(stderr, "consumer: %s returned %d\n", what, code);
    return 1;
}

}  // namespace

int main() {
    const int width = 64, height = 48;
    // I420 has a full luma plane and two quarter-size chroma planes: 3072 + 2 * 768 = 4608 bytes.
    std::vector<uint8_t> frame(width * height * 3 / 2);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);

    VideoFrameDesc desc;
    // Zeroes the fields that are not assigned below.
    std::memset(&desc, 0, sizeof(desc));
    desc.kind = qel::video::kFrameKindRaw;
    desc.raw.format = qel::video::kVideoI420;
    // The descriptor only points into frame, so the vector must stay alive and keep its size until
    // processing is done.
    desc.raw.data = frame.data();
    desc.raw.size = static_cast<int64_t>(frame.size());
    desc.raw.colour = {qel::video::kColourCodeUnset, qel::video::kColourCodeUnset, qel::video::kColourCodeUnset,
                       qel::video::kColourCodeUnset};
    desc.width = width;
    desc.height = height;

    FrameCounter observer;
    // Declared after the observer so that it is destroyed first. On the early returns below the
    // engine therefore never holds a pointer to a dead observer.
    std::unique_ptr<IVideoProcessEngine> engine(createVideoProcessEngine(false));
    if (!engine) return fail("createVideoProcessEngine", -1);
    engine->setObserver(&observer);
    if (int code = engine->initialize(nullptr); code != kOk) return fail("initialize", code);
    if (int code = engine->setVideoEffects({kLowLightEffect}); code != kOk) return fail("setVideoEffects", code);
    if (int code = engine->processYUVFrame(&desc); code != kOk) return fail("processYUVFrame", code);
    // A success code alone is not enough: exactly one callback with status 0 must have arrived by
    // the time processYUVFrame returns.
    if (observer.results != std::vector<int>{kOk}) {
        std::fprintf(stderr, "consumer: the observer saw %zu frame results, not one success\n",
                     observer.results.size());
        return 1;
    }
    // Called explicitly because a destructor could not hand back the status.
    if (int code = engine->release(); code != kOk) return fail("release", code);
    std::puts("consumer: one frame processed");
    return 0;
}
