// The command-line host's road on 1280x720 frames of the sample photo: the
// loaded extension with beauty, face shape, makeup and the filter on, beside
// the same road with every effect off (upload, conversion chain and read-back:
// the engine's copy pass) and a plain memory copy; and the two landmark stages
// on one core, with warm caches and with caches filled by other data first.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "extension_host.h"
#include "face_detector.h"
#include "landmark_detector.h"

namespace qel::host {
namespace {

constexpr int kW = 1280, kH = 720;
const std::string kSource = ZELKA_SOURCE_DIR;

// The photo scaled to 720 x 720 in the middle of a grey 1280 x 720 frame.
const YuvPicture& benchFrame() {
    static const YuvPicture frame = [] {
        BgrImage photo;
        std::string error;
        if (!readPicture(kSource + "/tests/data/astronaut.png", &photo, &error)) std::abort();
        const YuvPicture small = bgrToI420(photo);
        YuvPicture f;
        f.width = kW, f.height = kH;
        f.bytes.assign(pictureBytes(kW, kH, 1), 128);
        uint8_t* y = f.bytes.data();
        uint8_t* u = y + kW * kH;
        uint8_t* v = u + (kW / 2) * (kH / 2);
        const int sw = small.width, sh = small.height;
        const uint8_t* sy = small.bytes.data();
        const uint8_t* su = sy + sw * sh;
        const uint8_t* sv = su + ((sw + 1) / 2) * ((sh + 1) / 2);
        const int x0 = (kW - kH) / 2;
        libyuv::I420Scale(sy, sw, su, (sw + 1) / 2, sv, (sw + 1) / 2, sw, sh, y + x0, kW, u + x0 / 2, kW / 2,
                          v + x0 / 2, kW / 2, kH, kH, libyuv::kFilterBilinear);
        return f;
    }();
    return frame;
}

ExtensionHost& extensionHost() {
    static ExtensionHost* host = [] {
        auto* h = new ExtensionHost;
        std::string error;
        if (!h->load(ZELKA_EXTENSION_PATH, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return h;
    }();
    return *host;
}

void hostPath(benchmark::State& state, bool effects) {
    FilterRun run(extensionHost().createFilter("vistrel"), 0);
    if (effects) {
        run.setProperty("enable_face_beauty", "true");
        run.setProperty("beauty_effect_option", R"({"enable":1,"smoothness":0.8,"lightness":0.5,"redness":0.2})");
        run.setProperty("face_shape_beauty_option", R"({"enable":1,"style":0,"intensity":70})");
        run.setProperty("filter_effect_option", R"({"enable":1,"path":"built_in_whiten_filter","strength":0.6})");
        run.setProperty("engine_param", "{\"makeup_root\":\"" + kSource + "/samples/makeup\"}");
        run.setProperty("makeup_options", R"({"enable_mu":1,"lipStyle":1,"blushStyle":1,"browStyle":1})");
    }
    YuvPicture picture = benchFrame();
    for (int i = 0; i < 3 && run.runFrame(&picture, false).result != kHostOk; ++i) picture = benchFrame();
    double landmark = 0, detect = 0, engine = 0;
    int64_t frames = 0, detections = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(picture.bytes.data(), benchFrame().bytes.data(), picture.bytes.size());
        state.ResumeTiming();
        const FrameCost cost = run.runFrame(&picture, false);
        if (cost.result != kHostOk) {
            state.SkipWithError("frame not processed");
            break;
        }
        const double step = cost.totalMs - cost.engineMs;
        // The detector runs on every 30th frame of a tracked face.
        if (frames % 30 == 0)
            detect += step, ++detections;
        else
            landmark += step;
        engine += cost.engineMs;
        ++frames;
    }
    state.SetItemsProcessed(frames);
    // Engine costs arrive in whole milliseconds, so the landmark figures are
    // coarse; BM_FaceDetection and BM_LandmarksPerFace measure the stages alone.
    if (!effects) detections = 0, landmark = 0;
    if (effects && frames > detections) state.counters["landmark_track_ms"] = landmark / double(frames - detections);
    if (detections) state.counters["landmark_detect_ms"] = detect / double(detections);
    if (frames) state.counters["engine_ms"] = engine / double(frames);
    if (!effects) return;
    // The engine's own step costs, as the filter reports them to the host (whole ms):
    // each sum holds its step with the frame's upload and read-back.
    struct Step {
        int32_t code;
        const char* counter;
    };
    constexpr Step kSteps[] = {
        {307, "beauty_sum_ms"}, {1017, "face_sum_ms"}, {1085, "filter_sum_ms"}, {1109, "makeup_ms"}};
    const auto values = run.control().values();
    for (const Step& step : kSteps) {
        double sum = 0;
        int n = 0;
        for (const auto& v : values)
            if (v.code == step.code) sum += v.value, ++n;
        if (n) state.counters[step.counter] = sum / n;
    }
}

void BM_HostPathAllEffects(benchmark::State& state) { hostPath(state, true); }
void BM_HostPathEffectsOff(benchmark::State& state) { hostPath(state, false); }
BENCHMARK(BM_HostPathAllEffects)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();
BENCHMARK(BM_HostPathEffectsOff)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

void BM_FrameMemcpy(benchmark::State& state) {
    const YuvPicture& src = benchFrame();
    std::vector<uint8_t> dst(src.bytes.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.bytes.data(), dst.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

face::DetectorImage detectorImage(const YuvPicture& f) {
    face::DetectorImage image;
    image.data[0] = f.bytes.data();
    image.data[1] = image.data[0] + f.width * f.height;
    image.data[2] = image.data[1] + (f.width / 2) * (f.height / 2);
    image.width[0] = image.stride[0] = f.width;
    image.height[0] = f.height;
    image.width[1] = image.width[2] = image.stride[1] = image.stride[2] = f.width / 2;
    image.height[1] = image.height[2] = f.height / 2;
    return image;
}

void BM_FaceDetection(benchmark::State& state) {
    face::FaceDetector detector;
    if (!detector.init(0.7f)) return state.SkipWithError("no network");
    const auto image = detectorImage(benchFrame());
    std::vector<face::FaceRecord> faces;
    for (auto _ : state) detector.detect(&image, &faces);
    state.counters["faces"] = double(faces.size());
}
BENCHMARK(BM_FaceDetection)->Unit(benchmark::kMillisecond);

void BM_LandmarksPerFace(benchmark::State& state) {
    face::FaceDetector detector;
    face::LandmarkDetector landmarks;
    if (!detector.init(0.7f) || !landmarks.init()) return state.SkipWithError("no network");
    const auto image = detectorImage(benchFrame());
    std::vector<face::FaceRecord> faces;
    if (!detector.detect(&image, &faces) || faces.empty()) return state.SkipWithError("no face");
    const face::FaceRecord found = faces[0];
    // Argument 1: before each run the caches are filled with other data, as
    // a frame's GPU passes leave them on the host's road.
    const bool coldCaches = state.range(0) != 0;
    std::vector<uint8_t> sweep(coldCaches ? size_t{64} << 20 : 0);
    for (auto _ : state) {
        if (coldCaches) {
            state.PauseTiming();
            for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = static_cast<uint8_t>(sweep[i] + 1);
            benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        face::FaceRecord face = found;
        landmarks.detectLandmarks(&image, &face);
        benchmark::DoNotOptimize(face.points.data());
    }
}
BENCHMARK(BM_LandmarksPerFace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qel::host

BENCHMARK_MAIN();
