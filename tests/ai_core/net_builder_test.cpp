/*
 * Feeds hand-written model records to buildNet() and checks which it refuses and which it accepts.
 * The refused ones break the rule that a tensor gets its shape once, before it is read: names used
 * twice, weights that hold nothing, blobs with two writers and reads ahead of the write. Accepted
 * records come close to the same limits without crossing them. Probe layers stand in wherever the
 * operator does not matter, and their type has to be registered before the build.
 */
#include "core/net_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai_core_test_support.h"
#include "core/layer_registry.h"
#include "core/net.h"

using ai_core_test::makeDesc;
using ai_core_test::modelOf;
using ai_core_test::ProbeLayer;

namespace {

constexpr const char* kProbe = "test.BuilderProbe";

void registerProbe() {
    // A function-local static is initialised once per process, so either test can run first or
    // alone and the registration still happens exactly once.
    static const bool registered = [] {
        zai::LayerRegistry::instance().registerLayer(zai::x86::RunEnv::kImplId, kProbe, &ProbeLayer::create);
        return true;
    }();
    (void)registered;
}

// Records whose tensors would be shaped twice or reached before their writer
// shaped them, and why the builder refuses each.
TEST(NetBuilder, RefusesRecordsThatReshapeATensorItAlreadyHolds) {
    registerProbe();
    // Weight records point at this data without owning it. 64 elements cover the largest shape
    // below, 1 x 1 x 1 x 64.
    alignas(128) static const uint16_t halves[64] = {};
    alignas(128) static const int32_t ints[64] = {};
    const zai::WeightDesc small{"k", {1, 1, 1, 3}, 1, 1, halves, 0};
    // Kept, the half buffer of 3 would be widened to 64 floats.
    const zai::WeightDesc sameNameLarger{"k", {1, 1, 1, 64}, 1, 5, ints, 0};
    const zai::WeightDesc zeroName{zai::Net::kZeroTensorName, {1, 1, 1, 3}, 1, 1, halves, 0};
    // Read as a layer input, an empty weight overran the operators' buffers.
    const zai::WeightDesc noBatch{"z", {0, 2, 2, 4}, 1, 1, halves, 0};
    const zai::WeightDesc noChannels{"z", {1, 2, 2, 0}, 1, 1, halves, 0};
    const zai::WeightDesc kernel{"k", {3, 1, 1, 3}, 1, 1, halves, 0};
    struct Case {
        const char* name;
        std::vector<zai::WeightDesc> weights;
        std::vector<zai::LayerDesc> layers;
        // A fragment that has to appear in the log. It ties the refusal to the intended rule,
        // because a null net alone could come from a different check.
        const char* log;
    };
    // In a probe record the last blob is written and those before it are read. In the "cycle" case
    // layer 0 therefore reads u and writes t, while layer 1 reads t and writes u, and no order of
    // the two would work.
    const Case cases[] = {
        {"weight named twice",
         {small, sameNameLarger},
         {makeDesc("l0", kProbe, {"input", "out"})},
         "Model weight k is named twice"},
        {"weight named as the zero bias", {zeroName}, {makeDesc("l0", kProbe, {"input", "out"})}, "is named twice"},
        {"Concat of an empty weight",
         {noBatch},
         {makeDesc("l0", "Concat", {"input", "z", "out"})},
         "Model layer 0 (l0) reads weight z of shape 0x2x2x4, which holds nothing"},
        {"MaxPool of an empty weight", {noBatch}, {makeDesc("l0", "MaxPool", {"z", "out"})}, "of shape 0x2x2x4"},
        {"Shuffle of an empty weight", {noBatch}, {makeDesc("l0", "Shuffle", {"z", "out"})}, "reads weight z"},
        {"Split of an empty weight", {noBatch}, {makeDesc("l0", "Split", {"z", "t", "out"})}, "reads weight z"},
        {"weight as input and kernel of one Conv",
         {kernel},
         {makeDesc("l0", "Conv", {"k", "out"}, {"k"})},
         "Model layer 0 (l0) reads weight k both as an input and as a weight"},
        {"Slice of an empty weight", {noChannels}, {makeDesc("l0", "Slice", {"z", "out"})}, "of shape 1x2x2x0"},
        {"writes the network input",
         {small},
         {makeDesc("l0", kProbe, {"input", "t"}), makeDesc("l1", kProbe, {"t", "input"})},
         "Model layer 1 (l1) writes the network input input"},
        {"two writers",
         {small},
         {makeDesc("l0", kProbe, {"input", "t"}), makeDesc("l1", kProbe, {"input", "t"}),
          makeDesc("l2", kProbe, {"t", "out"})},
         "Model layer 1 (l1) writes blob t, which layer 0 writes too"},
        {"in place",
         {small},
         {makeDesc("l0", kProbe, {"input", "t"}), makeDesc("l1", kProbe, {"t", "u", "u"}),
          makeDesc("l2", kProbe, {"u", "out"})},
         "Model layer 1 (l1) reads and writes blob u"},
        {"cycle",
         {small},
         {makeDesc("l0", kProbe, {"input", "u", "t"}), makeDesc("l1", kProbe, {"t", "u"}),
          makeDesc("l2", kProbe, {"u", "out"})},
         "Model layer 0 (l0) reads blob u before layer 1 writes it"},
    };
    for (const Case& c : cases) {
        // Capture has to be closed by GetCapturedStderr() before the next round starts, so nothing
        // between the two calls may leave the loop body.
        testing::internal::CaptureStderr();
        std::unique_ptr<zai::Net> net(zai::buildNet(modelOf(c.weights, c.layers, 2, 2)));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(net, nullptr) << c.name;
#if ZAI_BUILD == 1
        // The message is compared in build 1 only; the refusal itself is checked in both builds.
        EXPECT_NE(log.find(c.log), std::string::npos) << c.name << ": " << log;
#endif
    }
}

TEST(NetBuilder, AcceptsReadersOfWeightsUnfedBlobsAndEarlierWriters) {
    registerProbe();
    alignas(128) static const uint16_t halves[3] = {};
    // "k" names a weight and a blob written later: the reader takes the weight.
    const zai::WeightDesc weights[] = {{"k", {1, 1, 1, 3}, 1, 1, halves, 0}};
    // "spare" is neither a weight nor written by a layer, and that is allowed. l0 reads k before
    // l1 writes it, the pattern refused as a cycle above, but here the name resolves to the
    // weight. t has two readers, which is no conflict either.
    const zai::LayerDesc layers[] = {makeDesc("l0", kProbe, {"input", "k", "spare", "t"}),
                                     makeDesc("l1", kProbe, {"t", "input", "k"}),
                                     makeDesc("l2", kProbe, {"k", "t", "out"})};
    std::unique_ptr<zai::Net> net(zai::buildNet(modelOf(weights, layers, 2, 2)));
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->layers.size(), 3u);
}

}  // namespace
