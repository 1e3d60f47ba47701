#include <gtest/gtest.h>

#include <vector>

#include "ai_core_test_support.h"
#include "core/element_convert.h"
#include "core/layer_registry.h"
#include "core/net.h"
#include "core/net_builder.h"

using ai_core_test::makeDesc;

namespace {

// out = in * scale + bias[channel]; scale in float slot 16, bias as weight 0.
class AffineLayer : public zai::Layer {
public:
    AffineLayer(const zai::LayerDesc& desc, zai::TensorMap* blobs, zai::TensorMap* weights) : Layer("Unknown") {
        init(desc, blobs, weights, -1, 1, true);
        scale = desc.floatParam(16);
    }
    static zai::Layer* create(const zai::LayerDesc* desc, zai::TensorMap* blobs, zai::TensorMap* weights) {
        return new AffineLayer(*desc, blobs, weights);
    }
    bool forward(zai::RunEnv*) override {
        const float* in = inputs[0]->fp32Data(0);
        float* out = outputs[0]->fp32Data(0);
        const float* bias = weights[0]->fp32Data(0);
        if (in == nullptr || out == nullptr || bias == nullptr) return false;
        const uint32_t c = outputs[0]->c;
        for (uint32_t i = 0; i < outputs[0]->count; ++i) out[i] = in[i] * scale + bias[i % c];
        return true;
    }
    float scale = 1.0f;
};

zai::LayerDesc affine(const char* name, const char* in, const char* out, float scale) {
    zai::LayerDesc desc = makeDesc(name, "test.Affine", {in, out}, {"bias"});
    desc.setFloatParam(16, scale);
    return desc;
}

TEST(SyntheticNet, BuildsPlansAndRunsThroughTheRegistry) {
    zai::LayerRegistry::instance().registerLayer(3, "test.Affine", &AffineLayer::create);
    alignas(128) static const uint16_t bias[3] = {0x3C00, 0x4000, 0xC000};  // 1, 2, -2
    const zai::WeightDesc weights[] = {{"bias", {1, 1, 1, 3}, 1, 1, bias, 0}};
    const zai::LayerDesc layers[] = {affine("l0", "input", "t1", 2.0f), affine("l1", "t1", "t2", 0.5f),
                                     affine("l2", "t2", "t3", 3.0f), affine("l3", "t3", "out", -1.0f)};
    zai::ModelRecords model;
    model.weights = weights;
    model.layers = layers;
    model.inputName = "input";
    model.inputHeight = 4;
    model.inputWidth = 5;
    model.outputNames = {"out"};
    zai::Net* net = zai::buildNet(model);
    ASSERT_NE(net, nullptr);

    zai::Tensor& input = net->blobs["input"];
    ASSERT_EQ(input.count, 60u);
    std::vector<uint8_t> pixels(60);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 4);
    zai::normalizeU8ToFp32(pixels.data(), input.fp32Data(0), pixels.size(), 0.0f, 1.0f / 255.0f);

    ASSERT_TRUE(net->prepare(nullptr, nullptr));
    // t1 [0,1] and t3 [2,3] share one buffer; t2 overlaps both.
    EXPECT_EQ(net->blobs["t3"].fp32, net->blobs["t1"].fp32);
    EXPECT_EQ(net->blobs["t3"].view, 1);
    EXPECT_NE(net->blobs["t2"].fp32, net->blobs["t1"].fp32);
    EXPECT_EQ(net->blobs["out"].view, 0);

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(net->run(0));
        const float* out = net->blobs["out"].fp32Data(0);
        const float b[3] = {1.0f, 2.0f, -2.0f};
        for (uint32_t i = 0; i < 60; ++i) {
            float v = (static_cast<float>(pixels[i]) - 0.0f) * (1.0f / 255.0f);
            for (float s : {2.0f, 0.5f, 3.0f, -1.0f}) v = v * s + b[i % 3];
            ASSERT_EQ(out[i], v) << i;
        }
    }
    delete net;
}

}  // namespace
