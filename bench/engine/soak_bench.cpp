// Soak: two engines on two threads process small frames with parameter changes
// between them. Reports frames per second and the process's resident memory and
// open descriptors after a warm-up and at the end; flat is the aim.
// ZELKA_SOAK_FRAMES sets the total frame count (default 100000; CI runs fewer).
#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <barrier>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/effect_ids.h"
#include "facade/video_process_engine_impl.h"
#include "frame_desc.h"
#include "gl_bench_support.h"

namespace {

using namespace qel::video;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Counted per engine. The start figures are read only if each engine has more frames than this, so
// the total must be at least 402.
constexpr int kWarmUpFrames = 200;
constexpr int kParameterEvery = 10;

int64_t soakFrames() {
    const char* text = std::getenv("ZELKA_SOAK_FRAMES");
    int64_t frames = 100000;
    // Text that is not a number, or is out of range, leaves frames at its default. The floor of 2
    // below gives each engine at least one frame.
    if (text != nullptr) std::from_chars(text, text + std::strlen(text), frames);
    return frames < 2 ? 2 : frames;
}

double residentKiB() {
    long pages = 0, resident = 0;
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    // The second field is the resident size in pages: 25600 pages of 4096 bytes give 102400 KiB. A
    // failed open or parse yields 0.
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(file);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

double openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 0;
    int count = 0;
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count - 1;  // the directory being read
}

const char* beautyOptions(int64_t step) {
    return step % 2 == 0 ? R"({"enable": true, "smoothness": 0.3, "lightness": 0.4})"
                         : R"({"enable": true, "smoothness": 0.8, "lightness": 0.1})";
}

// Runs frames [0, count) on one engine; the frame at warmUp waits for the
// other thread there so that the start figures see both engines warmed up.
bool runEngine(int64_t count, std::barrier<>& warmedUp, std::barrier<>& measured, int& failures) {
    VideoProcessEngineImpl engine;
    bool ok = engine.initialize(nullptr) == 0 &&
              engine.setVideoEffects({kPublicBeauty, kPublicFaceShape, kPublicLowlight}) == 0;
    std::vector<uint8_t> source(kWidth * kHeight * 3 / 2, 128);
    // Luma runs from 30 to 209 and repeats; the chroma bytes keep the neutral 128.
    for (int i = 0; i < kWidth * kHeight; ++i) source[i] = static_cast<uint8_t>(30 + i % 180);
    std::vector<uint8_t> picture;
    for (int64_t i = 0; i < count && ok; ++i) {
        if (i == kWarmUpFrames) {
            // Two barriers make a pause: the first tells the main thread that both engines are
            // warm, the second holds them idle until it has read the memory and descriptor
            // figures.
            warmedUp.arrive_and_wait();
            measured.arrive_and_wait();
        }
        if (i % kParameterEvery == 0) {
            // Each failing call adds one. Both options flip together: frames 0 and 20 set
            // smoothness 0.3 with low-light on, frames 10 and 30 set 0.8 with it off. The literal
            // 20 below is twice kParameterEvery and has to change with it.
            failures += engine.setParameter("beauty_effect_option", beautyOptions(i / kParameterEvery)) != 0;
            failures += engine.setParameter("lowlight_enhance_option",
                                            i % 20 == 0 ? R"({"enable": 1})" : R"({"enable": 0})") != 0;
        }
        // Every frame starts from the same input. The descriptor takes a pointer into picture, so
        // it is built after this assignment.
        picture = source;
        VideoFrameDesc desc = test::rawDesc(picture.data(), static_cast<int64_t>(picture.size()), kWidth, kHeight);
        failures += engine.processYUVFrame(&desc) != 0;
    }
    // A thread that never reaches the warm-up frame must still leave both barriers, or the others
    // would wait for it forever. Dropping out counts as arriving and lowers the number expected
    // later.
    if (!ok || count <= kWarmUpFrames) {
        warmedUp.arrive_and_drop();
        measured.arrive_and_drop();
    }
    return ok;
}

void BM_SoakTwoEngines(benchmark::State& state) {
    const int64_t perEngine = soakFrames() / 2;
    double rssStart = 0, fdStart = 0, rssEnd = 0, fdEnd = 0;
    // Each thread writes only its own element, and the main thread reads them after the join, so
    // no lock is needed.
    int failures[2] = {0, 0};
    bool ok[2] = {false, false};
    for (auto _ : state) {
        // Three parties meet at each barrier: the two engine threads and this one.
        std::barrier warmedUp(3), measured(3);
        std::thread threads[2];
        for (int t = 0; t < 2; ++t) {
            threads[t] = std::thread([&, t] { ok[t] = runEngine(perEngine, warmedUp, measured, failures[t]); });
        }
        // This condition must mirror the one in runEngine, so that all three parties either wait
        // or drop out.
        if (perEngine > kWarmUpFrames) {
            warmedUp.arrive_and_wait();
            rssStart = residentKiB();
            fdStart = openDescriptors();
            measured.arrive_and_wait();
        } else {
            warmedUp.arrive_and_drop();
            measured.arrive_and_drop();
        }
        for (std::thread& t : threads) t.join();
        // The engines are locals of runEngine, so they are already destroyed here, whereas the
        // start figures were read with both alive.
        rssEnd = residentKiB();
        fdEnd = openDescriptors();
    }
    if (!ok[0] || !ok[1]) {
        state.SkipWithError("no GL context (run under xvfb-run -a)");
        return;
    }
    state.counters["frames"] = static_cast<double>(2 * perEngine);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(2 * perEngine), benchmark::Counter::kIsRate);
    state.counters["failed_calls"] = failures[0] + failures[1];
    state.counters["rss_start_KiB"] = rssStart;
    state.counters["rss_end_KiB"] = rssEnd;
    state.counters["rss_drift_KiB"] = rssEnd - rssStart;
    state.counters["fds_start"] = fdStart;
    state.counters["fds_end"] = fdEnd;
    state.counters["fds_drift"] = fdEnd - fdStart;
}

// The counters describe a single pass of the loop, so the iteration count is fixed at one. The fps
// rate divides by wall time, which includes engine start-up and warm-up.
BENCHMARK(BM_SoakTwoEngines)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qel::video::bench::holdProgramContext();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
