#pragma once
// Helpers of the face-model benchmarks; the runtime build is the includer's.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "detector_image.h"

namespace face_bench {

using namespace qel::face;

inline const std::string kReference = std::string(ZELKA_SOURCE_DIR) + "/face_models/training/reference/";

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Multiply-adds of the convolutions, twice: 2 x outputs x kernel x inputs per group.
template <typename Net>
double netFlops(Net& net) {
    double flops = 0.0;
    for (auto* layer : net.layers) {
        const std::string type = layer->type;
        if ((type != "Conv" && type != "DepthwiseConv") || layer->weights.empty()) continue;
        const auto* w = layer->weights[0];
        flops += 2.0 * layer->outputs[0]->count * w->h * w->w * w->c;
    }
    return flops;
}

// Time per layer type over a number of runs, layer by layer as the net runs.
template <typename Net, typename Env>
std::map<std::string, double> timeByType(Net& net, Env* env, int runs) {
    std::map<std::string, double> seconds;
    for (int r = 0; r < runs; ++r) {
        for (auto* layer : net.layers) {
            if (layer->disabled || layer->applied) continue;
            const auto t0 = std::chrono::steady_clock::now();
            layer->forward(env);
            seconds[layer->type] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
    }
    return seconds;
}

// Runs run() for the benchmark's iterations and reports ms per run, GFLOP/s,
// the share of the FMA peak, the time per layer type and the weights the net
// widened to float when it prepared.
template <typename Net, typename Run>
void measureNet(benchmark::State& state, Net& net, double peakFlops, Run run) {
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double perRun = seconds / double(state.iterations());
    const double flops = netFlops(net);
    state.counters["ms/run"] = perRun * 1e3;
    state.counters["MFLOP"] = flops * 1e-6;
    state.counters["GFLOP/s"] = flops / perRun * 1e-9;
    if (peakFlops > 0.0) {
        state.counters["FMA peak GFLOP/s"] = peakFlops * 1e-9;
        state.counters["of peak"] = flops / perRun / peakFlops;
    }
    constexpr int kTypeRuns = 30;
    for (const auto& [type, s] : timeByType(net, net.env, kTypeRuns))
        state.counters[type + " ms"] = s * 1e3 / kTypeRuns;
    double widened = 0.0;
    for (auto& [name, tensor] : net.weights)
        if (tensor.fp32 != nullptr) widened += double(tensor.bufferLength()) * 4.0;
    state.counters["fp32 weights KiB"] = widened / 1024.0;
    // Blobs that own storage; the planner's shared buffers are views.
    double activations = 0.0;
    for (auto& [name, tensor] : net.blobs)
        if (tensor.fp32 != nullptr && tensor.view == 0 && tensor.borrowed[0] == 0)
            activations += double(tensor.bufferLength()) * 4.0;
    state.counters["activation KiB"] = activations / 1024.0;
}

// A 1280 x 720 I420 frame made of the reference picture scaled up.
struct Frame720 {
    Frame720() : y(1280 * 720), u(640 * 360), v(640 * 360) {
        const std::vector<uint8_t> bgr = readBytes(kReference + "case0_detector_input.u8");
        for (int row = 0; row < 720; ++row)
            for (int col = 0; col < 1280; ++col) {
                const uint8_t* p = &bgr[((row * 256 / 720) * 256 + col * 256 / 1280) * 3];
                y[size_t(row) * 1280 + col] = uint8_t((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) / 256 + 16);
            }
        std::fill(u.begin(), u.end(), 128);
        std::fill(v.begin(), v.end(), 128);
        image.format = kImageFormatI420;
        image.data[0] = y.data();
        image.data[1] = u.data();
        image.data[2] = v.data();
        image.width[0] = image.stride[0] = 1280;
        image.height[0] = 720;
        for (int i = 1; i < 3; ++i) {
            image.width[i] = image.stride[i] = 640;
            image.height[i] = 360;
        }
    }
    std::vector<uint8_t> y, u, v;
    DetectorImage image;
};

}  // namespace face_bench
