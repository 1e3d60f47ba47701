// Net records: a few layers of the face models' operator types, with layer,
// blob and weight names drawn from small pools so that repeated names, cycles,
// writes to the input, in-place layers and empty weights read as inputs occur, built by the runtime's builder
// and, when it builds, prepared and run on a small input.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "ai_core_test_support.h"
#include "core/layer_desc.h"
#include "core/net.h"
#include "core/net_builder.h"
#include "core/tensor.h"
#include "core/weight_desc.h"
#include "operators/pooling.h"
#include "fuzz_input.h"

using qel::video::fuzz::FuzzInput;

namespace {

constexpr std::array kTypes = {
    "Conv", "DepthwiseConv", "Relu",   "Sigmoid", "HardSigmoid", "MaxPool", "AveragePool",  "GlobalAveragePool",
    "Add",  "Mul",           "Concat", "Reshape", "Resize",      "Slice",   "ShuffleSplit2"};
constexpr std::array kLayerNames = {"l0", "l1", "l2", "l3"};
constexpr std::array kBlobNames = {"input", "t0", "t1", "t2", "out"};
constexpr std::array kWeightNames = {"w0", "w1", "w2", "w3"};
// Parameters worth reaching besides small ones: the limits of 32-bit geometry.
constexpr std::array<int32_t, 6> kEdgeParams = {INT32_MAX, INT32_MIN, 1 << 16, 1 << 30, -1, -(1 << 16)};

constexpr int kMaxLayers = 6;
constexpr int kMaxWeights = 4;
constexpr uint32_t kMaxWeightSide = 4;
constexpr uint32_t kMaxInputSide = 8;
// Records may claim tensors of any size (a pad of 2^30 is a valid int32), and
// the runtime allocates what its records claim; such nets are built, not run.
constexpr uint64_t kMaxRunElements = uint64_t{1} << 22;

// Half and float 0.25 patterns, large enough for any weight of the largest shape.
struct WeightData {
    WeightData() {
        for (size_t i = 0; i < halves.size(); ++i) halves[i] = (i % 3 == 0) ? 0x3400 : 0xB400;  // +-0.25
        for (size_t i = 0; i < floats.size(); ++i) floats[i] = (i % 3 == 0) ? 0.25f : -0.25f;
    }
    static constexpr size_t kCount = kMaxWeightSide * kMaxWeightSide * kMaxWeightSide * kMaxWeightSide;
    alignas(128) std::array<uint16_t, kCount> halves{};
    alignas(128) std::array<float, kCount> floats{};
};

template <typename Pool>
const char* pick(FuzzInput& in, const Pool& pool) {
    return pool[in.take<uint8_t>() % pool.size()];
}

// A blob name, now and then a weight's: layers may read weights as inputs.
const char* pickBlob(FuzzInput& in) {
    const uint8_t b = in.take<uint8_t>();
    if (b >= 0xF8) return kWeightNames[b % kWeightNames.size()];
    return kBlobNames[b % kBlobNames.size()];
}

// A weight extent, now and then 0.
uint32_t weightSide(FuzzInput& in) {
    const uint8_t b = in.take<uint8_t>();
    return b >= 0xF0 ? 0 : 1 + b % kMaxWeightSide;
}

int32_t param(FuzzInput& in) {
    const uint8_t b = in.take<uint8_t>();
    if (b >= 0xF0) return kEdgeParams[b % kEdgeParams.size()];
    return static_cast<int32_t>(b % 8) - 1;  // -1 .. 6
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const WeightData weightData;
    FuzzInput in(data, size);

    const uint32_t inputH = 1 + in.take<uint8_t>() % kMaxInputSide;
    const uint32_t inputW = 1 + in.take<uint8_t>() % kMaxInputSide;

    std::vector<zai::WeightDesc> weights(in.take<uint8_t>() % (kMaxWeights + 1));
    for (zai::WeightDesc& w : weights) {
        w.name = pick(in, kWeightNames);
        for (uint32_t& d : w.dims) d = weightSide(in);
        const bool half = (in.take<uint8_t>() & 1) == 0;
        w.layout = 1;
        w.dtype = half ? zai::kDataFp16 : zai::kDataFp32;
        w.data = half ? static_cast<const void*>(weightData.halves.data()) : weightData.floats.data();
        w.offset = 0;
    }

    std::vector<zai::LayerDesc> layers(1 + in.take<uint8_t>() % kMaxLayers);
    for (zai::LayerDesc& l : layers) {
        l = zai::LayerDesc{};
        l.name = pick(in, kLayerNames);
        l.type = pick(in, kTypes);
        const uint8_t counts = in.take<uint8_t>();
        const int blobCount = 1 + counts % 4;
        const int weightCount = (counts >> 4) % 4;
        for (int i = 0; i < blobCount; ++i) l.blobs[i] = pickBlob(in);
        for (int i = 0; i < weightCount; ++i) l.weights[i] = pick(in, kWeightNames);
        // Parameters in the order operators read them; the rest stay zero.
        const int paramCount = std::min<int>(in.take<uint8_t>() % 20, zai::LayerDesc::kParamCount);
        for (int i = 0; i < paramCount; ++i) l.params[i] = param(in);
        if (in.take<uint8_t>() & 1) {
            l.setFloatParam(16, static_cast<float>(param(in)) / 4.0f);
            l.setFloatParam(17, static_cast<float>(param(in)) / 4.0f);
        }
    }

    std::unique_ptr<zai::Net> net(zai::buildNet(ai_core_test::modelOf(weights, layers, inputH, inputW)));
    if (net == nullptr) return 0;
    for (const auto& [name, blob] : net->blobs)
        if (uint64_t{blob.n} * blob.h * blob.w * blob.c > kMaxRunElements) return 0;

    zai::Tensor& input = net->blobs["input"];
    if (float* pixels = input.fp32Data(0); pixels != nullptr) {
        for (uint32_t i = 0; i < input.count; ++i) pixels[i] = static_cast<float>(i % 7) / 7.0f;
    }
    if (!net->prepare(nullptr, nullptr)) return 0;
    // A pooling layer costs its output times its window (clipped to the input):
    // a padded map of millions of cells under a window of the whole input runs
    // for minutes under the sanitizers.
    for (const zai::Layer* layer : net->layers) {
        const auto* pool = dynamic_cast<const zai::core::Pooling*>(layer);
        if (pool == nullptr || pool->inputs.empty() || pool->outputs.empty()) continue;
        const zai::Tensor& in = *pool->inputs[0];
        const zai::Tensor& out = *pool->outputs[0];
        const uint64_t taps =
            std::min<uint64_t>(std::max(pool->kernelH, 1), in.h) * std::min<uint64_t>(std::max(pool->kernelW, 1), in.w);
        if (uint64_t{out.h} * out.w * std::max(out.c, 1u) * taps > kMaxRunElements * 4) return 0;
    }
    (void)net->run(0);
    return 0;
}
