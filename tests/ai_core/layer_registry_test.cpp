/*
 * Checks which layer types the process-wide registry holds, how it finds them by implementation id
 * and type name, and how a net build reacts when a lookup fails. The tests write to the same
 * singleton that carries the real types, so the names they add start with "test." and
 * registeredTypes() drops that prefix. This keeps the comparison with the per-build list
 * independent of the order in which the tests run. A layer returned by createLayer() belongs to
 * the caller, which deletes it.
 */
#include "core/layer_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ai_core_test_support.h"
#include "core/layer.h"
#include "core/net.h"
#include "core/net_builder.h"

using ai_core_test::makeDesc;
using ai_core_test::ProbeLayer;

namespace {

std::set<std::string> expectedTypes() {
    std::set<std::string> types = {"Activation",    "Add",     "BinaryOp", "Concat",  "Conv",   "DepthwiseConv",
                                   "MaxPool",       "Mul",     "Relu",     "Reshape", "Resize", "Shuffle",
                                   "ShuffleSplit2", "Sigmoid", "Slice",    "Split",   "Sub"};
#if ZAI_BUILD == 2
    types.insert({"AveragePool", "GlobalAveragePool", "Gemm"});
#else
    types.insert("HardSigmoid");
#endif
    return types;
}

std::set<std::string> registeredTypes() {
    std::set<std::string> out;
    for (const auto& entry : zai::LayerRegistry::instance().creators(zai::x86::RunEnv::kImplId)) {
        // With position 0, rfind can match only at the start of the name, so this is a prefix
        // test.
        if (entry.first.rfind("test.", 0) != 0) out.insert(entry.first);
    }
    return out;
}

TEST(LayerRegistry, RegistersExactlyTheTypesOfTheBuild) {
    const std::set<std::string> expected = expectedTypes();
    // A set swallows a name listed twice, so the size is checked separately: 17 shared names plus
    // 3 give 20, plus 1 give 18.
    EXPECT_EQ(expected.size(), ZAI_BUILD == 2 ? 20u : 18u);
    EXPECT_EQ(registeredTypes(), expected);
}

TEST(LayerRegistry, HardSigmoidOnlyInTheFirstBuildAndLowerCaseNowhere) {
    zai::TensorMap blobs, weights;
    struct Case {
        const char* type;
        bool found;
    };
    // "relu" differs from a registered name in case alone, so finding it would mean that lookups
    // fold case.
    const Case cases[] = {{"HardSigmoid", ZAI_BUILD == 1}, {"Relu", true}, {"relu", false}, {"Gemm", ZAI_BUILD == 2}};
    for (const Case& c : cases) {
        zai::LayerDesc desc = makeDesc("l", c.type, {"a", "b"});
        zai::Layer* layer = zai::LayerRegistry::instance().createLayer(3, &desc, &blobs, &weights);
        EXPECT_EQ(layer != nullptr, c.found) << c.type;
        // Deleting null does nothing, so the found and not-found cases share this line.
        delete layer;
    }
}

TEST(LayerRegistry, LookupIsExactAndPerImplementation) {
    zai::LayerRegistry& registry = zai::LayerRegistry::instance();
    registry.registerLayer(3, "test.Probe", &ProbeLayer::create);
    zai::TensorMap blobs, weights;
    struct Case {
        const char* name;
        uint32_t implId;
        const char* type;
        bool found;
    };
    // The rows after the first change either the type or the id, so a wrong hit points at the part
    // of the key that was ignored.
    const Case cases[] = {{"registered", 3, "test.Probe", true},
                          {"other case", 3, "TEST.PROBE", false},
                          {"unknown", 3, "test.Nothing", false},
                          {"other id", 2, "test.Probe", false},
                          {"id out of range", 11, "test.Probe", false}};
    for (const Case& c : cases) {
        zai::LayerDesc desc = makeDesc("l", c.type, {"a", "b"});
        zai::Layer* layer = registry.createLayer(c.implId, &desc, &blobs, &weights);
        EXPECT_EQ(layer != nullptr, c.found) << c.name;
        if (layer != nullptr) {
            EXPECT_NE(dynamic_cast<ProbeLayer*>(layer), nullptr);
            EXPECT_EQ(layer->type, "test.Probe");
        }
        delete layer;
    }
    // An id out of range yields an empty map here and a null layer above, not a failure.
    EXPECT_TRUE(registry.creators(11).empty());
    EXPECT_EQ(registry.createLayer(3, nullptr, &blobs, &weights), nullptr);
}

zai::Layer* createOther(const zai::LayerDesc* desc, zai::TensorMap* blobs, zai::TensorMap* weights) {
    auto* layer = new ProbeLayer(*desc, blobs, weights);
    // Both creators build a ProbeLayer, so the tag is what tells which of them ran.
    layer->tag = "replacement";
    return layer;
}

TEST(LayerRegistry, RegisteringAgainReplacesTheCreator) {
    zai::LayerRegistry& registry = zai::LayerRegistry::instance();
    registry.registerLayer(3, "test.Replaced", &ProbeLayer::create);
    registry.registerLayer(3, "test.Replaced", &createOther);
    zai::TensorMap blobs, weights;
    zai::LayerDesc desc = makeDesc("l", "test.Replaced", {"a", "b"});
    zai::Layer* layer = registry.createLayer(3, &desc, &blobs, &weights);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->tag, "replacement");
    delete layer;
}

TEST(NetBuilder, ARecordWithoutACreatorFailsTheBuild) {
    zai::LayerRegistry::instance().registerLayer(3, "test.Probe", &ProbeLayer::create);
    // The middle record is the one that turns x into y. Its type has no creator, and one such
    // record makes the whole build return null.
    const zai::LayerDesc layers[] = {makeDesc("a", "test.Probe", {"input", "x"}),
                                     makeDesc("b", "test.Missing", {"x", "y"}),
                                     makeDesc("c", "test.Probe", {"y", "out"})};
    zai::ModelRecords model = ai_core_test::modelOf({}, layers, 4, 4);
    EXPECT_EQ(zai::buildNet(model), nullptr);

    // With the unknown record gone, the last layer reads x directly. The same model now builds, so
    // the missing creator was the cause of the refusal.
    const zai::LayerDesc complete[] = {layers[0], makeDesc("c", "test.Probe", {"x", "out"})};
    model.layers = complete;
    zai::Net* net = zai::buildNet(model);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->layers.size(), 2u);
    EXPECT_EQ(net->layers[1]->index, 1);
    EXPECT_EQ(net->env->implId(), 3u);
    EXPECT_EQ(net->blobs["out"].count, 48u);  // shapes flowed in optimize
    delete net;
}

}  // namespace
