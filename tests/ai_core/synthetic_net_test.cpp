/*
 * Builds small networks from in-memory records, lets them plan their buffers, and compares what
 * they compute with a reference worked out in the test. The first network uses a layer type
 * defined and registered here, so its output can be compared exactly; the second uses the real
 * operators and a tolerance. Both follow the same order: build the net, write normalized pixels
 * into the "input" blob, call prepare, then run. Each net runs twice on the same input, so
 * anything left in shared buffers by the first run would show in the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "ai_core_test_support.h"
#include "core/cpu_info.h"
#include "core/element_convert.h"
#include "core/layer_registry.h"
#include "core/net.h"
#include "core/net_builder.h"

using ai_core_test::makeDesc;

namespace {

// out = in * scale + bias[channel]; scale in float slot 16, bias as weight 0.
class AffineLayer : public zai::Layer {
public:
    // init does the wiring, with -1, 1 making the last blob name the output, so inputs[0],
    // outputs[0] and weights[0] are set before forward uses them. The scale is not a tensor and is
    // read straight from the record.
    AffineLayer(const zai::LayerDesc& desc, zai::TensorMap* blobs, zai::TensorMap* weightMap) : Layer("Unknown") {
        init(desc, blobs, weightMap, -1, 1, true);
        scale = desc.floatParam(16);
    }
    // Has the signature the registry stores, and hands a new heap object to its caller.
    static zai::Layer* create(const zai::LayerDesc* desc, zai::TensorMap* blobs, zai::TensorMap* weights) {
        return new AffineLayer(*desc, blobs, weights);
    }
    bool forward(zai::RunEnv*) override {
        const float* in = inputs[0]->fp32Data(0);
        float* out = outputs[0]->fp32Data(0);
        const float* bias = weights[0]->fp32Data(0);
        // A missing buffer makes the step fail instead of being dereferenced.
        if (in == nullptr || out == nullptr || bias == nullptr) return false;
        const uint32_t c = outputs[0]->c;
        // Channels are the innermost dimension, so i % c is the channel of element i: with three
        // channels, element 7 takes bias[1].
        for (uint32_t i = 0; i < outputs[0]->count; ++i) out[i] = in[i] * scale + bias[i % c];
        return true;
    }
    float scale = 1.0f;
};

// All layers made here share the type name that the registry looks up and the single weight
// "bias"; only names and scale differ.
zai::LayerDesc affine(const char* name, const char* in, const char* out, float scale) {
    zai::LayerDesc desc = makeDesc(name, "test.Affine", {in, out}, {"bias"});
    desc.setFloatParam(16, scale);
    return desc;
}

TEST(SyntheticNet, BuildsPlansAndRunsThroughTheRegistry) {
    // Has to come before buildNet, which finds the factory through the type name in the records.
    zai::LayerRegistry::instance().registerLayer(3, "test.Affine", &AffineLayer::create);
    // Static because the weight record stores only a pointer to these halves, so the array has to
    // outlive the net.
    alignas(128) static const uint16_t bias[3] = {0x3C00, 0x4000, 0xC000};  // 1, 2, -2
    const zai::WeightDesc weights[] = {{"bias", {1, 1, 1, 3}, 1, 1, bias, 0}};
    const zai::LayerDesc layers[] = {affine("l0", "input", "t1", 2.0f), affine("l1", "t1", "t2", 0.5f),
                                     affine("l2", "t2", "t3", 3.0f), affine("l3", "t3", "out", -1.0f)};
    // 4 by 5 is the input size; with three channels that gives the 60 elements asserted below.
    zai::Net* net = zai::buildNet(ai_core_test::modelOf(weights, layers, 4, 5));
    ASSERT_NE(net, nullptr);

    zai::Tensor& input = net->blobs["input"];
    ASSERT_EQ(input.count, 60u);
    std::vector<uint8_t> pixels(60);
    // The largest value is 59 * 4 = 236, so nothing wraps in a byte.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 4);
    zai::normalizeU8ToFp32(pixels.data(), input.fp32Data(0), pixels.size(), 0.0f, 1.0f / 255.0f);

    ASSERT_TRUE(net->prepare(nullptr, nullptr));
    // t1 [0,1] and t3 [2,3] share one buffer; t2 overlaps both.
    EXPECT_EQ(net->blobs["t3"].fp32, net->blobs["t1"].fp32);
    // The later tensor of the pair is the view on the other's buffer. The network output must not
    // be a view, so that no other step writes over it.
    EXPECT_EQ(net->blobs["t3"].view, 1);
    EXPECT_NE(net->blobs["t2"].fp32, net->blobs["t1"].fp32);
    EXPECT_EQ(net->blobs["out"].view, 0);

    // The input is not written again between rounds, so the second round also shows that no step
    // has overwritten it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(net->run(0));
        const float* out = net->blobs["out"].fp32Data(0);
        const float b[3] = {1.0f, 2.0f, -2.0f};
        for (uint32_t i = 0; i < 60; ++i) {
            // Repeats the normalization and the four layers in float and in the same order, which
            // is what allows an exact comparison. For i = 1 the pixel is 4: 4/255 is about 0.0157,
            // then about 2.031, 3.016, 11.047 and finally -9.047.
            float v = (static_cast<float>(pixels[i]) - 0.0f) * (1.0f / 255.0f);
            for (float s : {2.0f, 0.5f, 3.0f, -1.0f}) v = v * s + b[i % 3];
            ASSERT_EQ(out[i], v) << i;
        }
    }
    // buildNet returns a raw pointer that the caller owns.
    delete net;
}

}  // namespace

namespace {

// Half weights of a pattern, and the float values the network will see.
struct HalfWeights {
    HalfWeights(uint32_t n, uint32_t h, uint32_t w, uint32_t c, float step) : dims{n, h, w, c} {
        const uint32_t count = n * h * w * c;
        for (uint32_t i = 0; i < count; ++i) {
            // (i * 7 + 3) % 17 runs over 0..16, so v is a whole number from -8 to 8 times step.
            // With step 0.125, i = 0 gives -0.625 and i = 1 gives 0.25. The steps used below are
            // powers of two, so truncation to half loses nothing.
            const float v = static_cast<float>(static_cast<int>((i * 7u + 3u) % 17u) - 8) * step;
            halves.push_back(zai::floatToHalfTruncate(v));
            values.push_back(zai::halfToFloat(halves.back()));
        }
    }
    // N-C-H-W, as the records store it.
    double at(uint32_t n, uint32_t c, uint32_t y, uint32_t x) const {
        // dims is ordered n, h, w, c while the data is ordered n, c, h, w, hence the mixed
        // indices. For k2 (8, 3, 3, 8), at(1, 2, 0, 1) is ((1 * 8 + 2) * 3 + 0) * 3 + 1 = 91.
        return values[((n * dims[3] + c) * dims[1] + y) * dims[2] + x];
    }
    // The record points into halves, so this object must outlive any net built from it.
    zai::WeightDesc desc(const char* name) const {
        return zai::WeightDesc{name, {dims[0], dims[1], dims[2], dims[3]}, 1, 1, halves.data(), 0};
    }
    uint32_t dims[4];
    std::vector<uint16_t> halves;
    std::vector<float> values;
};

// One kernel value and one pad value fill all their slots, so kernels are square and padding is
// equal on every side, as convolve() assumes.
zai::LayerDesc conv(const char* name, const char* in, const char* out, std::initializer_list<const char*> weights,
                    int32_t kernel, int32_t pad) {
    zai::LayerDesc desc = makeDesc(name, "Conv", {in, out}, weights);
    desc.params[0] = desc.params[1] = kernel;
    desc.params[2] = desc.params[3] = desc.params[4] = desc.params[5] = pad;
    desc.params[6] = desc.params[7] = 1;
    desc.params[8] = desc.params[9] = 1;
    return desc;
}

// NHWC tensor of the reference computation.
struct Image {
    Image(int h_, int w_, int c_) : h(h_), w(w_), c(c_), v(static_cast<size_t>(h_) * w_ * c_) {}
    // Not const, which is why convolve() takes its input by non-const reference although it only
    // reads it.
    double& at(int y, int x, int ch) { return v[(static_cast<size_t>(y) * w + x) * c + ch]; }
    int h, w, c;
    std::vector<double> v;
};

// Plain convolution in double with stride 1 and no dilation; the kernel is not flipped. Each side
// of the output is in + 2 * pad - k + 1, so 8 stays 8 both for 1x1 without padding and for 3x3
// with padding 1. A null bias counts as zero.
Image convolve(Image& in, const HalfWeights& k, const HalfWeights* bias, int pad) {
    const int kh = static_cast<int>(k.dims[1]), kw = static_cast<int>(k.dims[2]);
    Image out(in.h + 2 * pad - kh + 1, in.w + 2 * pad - kw + 1, static_cast<int>(k.dims[0]));
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            for (int n = 0; n < out.c; ++n) {
                double sum = bias != nullptr ? bias->values[n] : 0.0;
                for (int dy = 0; dy < kh; ++dy)
                    for (int dx = 0; dx < kw; ++dx) {
                        const int sy = y + dy - pad, sx = x + dx - pad;
                        // Taps outside the image are skipped, which equals zero padding: at y = 0
                        // with pad 1, dy = 0 gives sy = -1.
                        if (sy < 0 || sx < 0 || sy >= in.h || sx >= in.w) continue;
                        for (int ch = 0; ch < in.c; ++ch) sum += in.at(sy, sx, ch) * k.at(n, ch, dy, dx);
                    }
                out.at(y, x, n) = sum;
            }
    return out;
}

// conv -> conv -> relu -> 3x3 conv -> x * sigmoid(x) -> + relu output, built
// from records through the registry with the real operators.
TEST(SyntheticNet, RealOperatorsFuseShareBuffersAndMatchAReference) {
    const HalfWeights k0(8, 1, 1, 3, 0.125f), b0(1, 1, 1, 8, 0.0625f), k1(8, 1, 1, 8, 0.0625f),
        k2(8, 3, 3, 8, 0.03125f);
    const zai::WeightDesc weights[] = {k0.desc("k0"), b0.desc("b0"), k1.desc("k1"), k2.desc("k2")};
    zai::LayerDesc relu = makeDesc("relu1", "Relu", {"c1", "r1"});
    relu.params[0] = 1;
    zai::LayerDesc sigmoid = makeDesc("sig", "Sigmoid", {"c2", "s"});
    sigmoid.params[0] = 5;
    // r1 feeds both conv2 and the final add, and c2 feeds both the sigmoid and the multiplication.
    // Buffer planning therefore has to keep a tensor until its last reader, not its first.
    const zai::LayerDesc layers[] = {conv("conv0", "input", "c0", {"k0", "b0"}, 1, 0),
                                     conv("conv1", "c0", "c1", {"k1"}, 1, 0),
                                     relu,
                                     conv("conv2", "r1", "c2", {"k2"}, 3, 1),
                                     sigmoid,
                                     makeDesc("mul", "Mul", {"c2", "s", "m"}),
                                     makeDesc("add", "Add", {"m", "r1", "out"})};

    const int H = 8, W = 8;
    std::vector<uint8_t> pixels(H * W * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 29u) % 256u);
    Image in(H, W, 3);
    // Computed in float before widening, so the reference starts from the same rounded values as
    // the network.
    for (size_t i = 0; i < pixels.size(); ++i) in.v[i] = (static_cast<float>(pixels[i]) - 0.0f) * (1.0f / 255.0f);
    Image c0 = convolve(in, k0, &b0, 0);
    Image r1 = convolve(c0, k1, nullptr, 0);
    for (double& v : r1.v) v = v > 0.0 ? v : 0.0;
    Image c2 = convolve(r1, k2, nullptr, 1);

    struct Path {
        const char* name;
        bool sseOnly;
    };
    for (const Path& path : {Path{"as probed", false}, Path{"SSE only", true}}) {
        // Set before buildNet so that the mask already holds while layers are created, and
        // declared before net so that it is lifted only after the net is destroyed. Each pass
        // starts with an empty optional, so the first path runs unmasked.
        std::optional<zai::ScopedCpuFeatureMask> mask;
        if (path.sseOnly)
            mask.emplace(zai::ScopedCpuFeatureMask::Mask{.avx = true, .avx2 = true, .fma = true, .f16c = true});
        std::unique_ptr<zai::Net> net(zai::buildNet(ai_core_test::modelOf(weights, layers, H, W)));
        ASSERT_NE(net, nullptr) << path.name;
        // c2 * sigmoid(c2) is folded into the sigmoid layer, which changes its type, and the
        // multiplication is left disabled.
        EXPECT_EQ(net->findLayer("mul")->disabled, 1) << path.name;
        EXPECT_EQ(net->findLayer("sig")->type, "Swish") << path.name;

        zai::normalizeU8ToFp32(pixels.data(), net->blobs["input"].fp32Data(0), pixels.size(), 0.0f, 1.0f / 255.0f);
        ASSERT_TRUE(net->prepare(nullptr, nullptr)) << path.name;
        // c0 lives over the first two steps, c2 from the 3x3 convolution on.
        EXPECT_EQ(net->blobs["c2"].fp32, net->blobs["c0"].fp32) << path.name;
        EXPECT_EQ(net->blobs["c2"].view, 1) << path.name;
        // r1 is read again by the final add, after c2 has been written into c0's buffer, so it
        // cannot live there too.
        EXPECT_NE(net->blobs["r1"].fp32, net->blobs["c0"].fp32) << path.name;

        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(net->run(0)) << path.name;
            const zai::Tensor& out = net->blobs["out"];
            ASSERT_EQ(out.count, static_cast<uint32_t>(H * W * 8)) << path.name;
            for (size_t i = 0; i < c2.v.size(); ++i) {
                const double x = c2.v[i];
                const double expected = x / (1.0 + std::exp(-x)) + r1.v[i];
                // The absolute part keeps results near zero from needing an unreachable relative
                // precision; an expected value of 4 allows an error of 0.005. Both sides are NHWC,
                // so one index serves both.
                ASSERT_NEAR(out.fp32[i], expected, 1e-3 + 1e-3 * std::fabs(expected)) << path.name << " " << i;
            }
        }
    }
}

}  // namespace
