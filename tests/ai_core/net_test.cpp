/*
 * Exercises the life of a net: construction, a single prepare, repeated runs and clear. Most tests
 * use Chain, a row of probe layers whose results can be set to fail and whose calls are counted.
 * Layers and environment write to one shared event list, a layer its position and a periodic sync
 * -1, so the order of calls across both can be read back. A run needs a successful prepare first,
 * and the outcome of the first prepare is kept for later calls.
 */
#include "core/net.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_core_test_support.h"

using ai_core_test::makeDesc;
using ai_core_test::ProbeEnv;
using ai_core_test::ProbeLayer;

namespace {

// A chain in -> t0 -> t1 -> ... of probe layers; the last blob is an output.
struct Chain {
    explicit Chain(int length) : env(new ProbeEnv), net(env) {
        // Sharing one list between the environment and the layers is what makes their relative
        // order visible.
        env->events = &events;
        net.blobs["in"].setShape(1, 2, 2, 4);
        // All names are stored before any c_str() is taken. Adding to the vector can move its
        // strings, and pointers into short strings would then dangle.
        for (int i = 0; i < length; ++i) {
            names.push_back(std::string("t").append(std::to_string(i)));
        }
        for (int i = 0; i < length; ++i) {
            const char* in = i == 0 ? "in" : names[i - 1].c_str();
            zai::LayerDesc desc = makeDesc("layer", "Probe", {in, names[i].c_str()});
            auto* layer = new ProbeLayer(desc, &net.blobs, &net.weights);
            layer->position = i;
            layer->events = &events;
            net.layers.push_back(layer);
            probes.push_back(layer);
        }
        net.addOutput(names.back());
    }
    // Members are built in this order and destroyed in reverse. env is therefore set before net
    // receives it, and the events and names outlive the net whose layers point at them.
    std::vector<int> events;
    std::vector<std::string> names;
    ProbeEnv* env;
    zai::Net net;
    std::vector<ProbeLayer*> probes;
};

TEST(Net, ConstructionAddsTheZeroTensor) {
    zai::Net net(new ProbeEnv);
    auto found = net.weights.find(zai::Net::kZeroTensorName);
    ASSERT_NE(found, net.weights.end());
    const zai::Tensor& zero = found->second;
    // count equals c, so the other dimensions are 1 and the tensor is a flat row of 1024 zeros.
    EXPECT_EQ(zero.count, 1024u);
    EXPECT_EQ(zero.c, 1024u);
    ASSERT_NE(zero.fp32, nullptr);
    for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(zero.fp32[i], 0.0f);
    EXPECT_EQ(net.labelMask, 7u);
}

TEST(Net, RunBeforePrepareRefusesAndCallsNoHook) {
    Chain chain(3);
    EXPECT_FALSE(chain.net.run(0));
    EXPECT_EQ(chain.env->finishRuns, 0);
    EXPECT_EQ(chain.probes[0]->forwards, 0);
}

TEST(Net, PreparesOnceAndRunsEveryLayerInOrder) {
    Chain chain(3);
    EXPECT_TRUE(chain.net.prepare(nullptr, nullptr));
    EXPECT_EQ(chain.env->begins, 1);
    EXPECT_EQ(chain.env->beginWeights, nullptr);  // passed as given
    // The second call reports the stored success without starting again, which is why begins stays
    // at 1 below.
    EXPECT_TRUE(chain.net.prepare(nullptr, nullptr));
    EXPECT_EQ(chain.env->begins, 1);
    EXPECT_EQ(chain.probes[0]->prepares, 1);
    EXPECT_TRUE(chain.net.run(0));
    EXPECT_TRUE(chain.net.run(0));
    // No -1 appears between the positions, because three layers are too few to reach the first
    // periodic sync.
    EXPECT_EQ(chain.events, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(chain.env->finishRuns, 2);
}

TEST(Net, AFailedPrepareStaysFailed) {
    Chain chain(3);
    chain.probes[1]->prepareResult = false;
    EXPECT_FALSE(chain.net.prepare(nullptr, nullptr));
    EXPECT_EQ(chain.probes[2]->prepares, 1);  // the others are still prepared
    // The failure is remembered and not retried: the prepare count of layer 0 is still 1
    // afterwards.
    EXPECT_FALSE(chain.net.prepare(nullptr, nullptr));
    EXPECT_EQ(chain.probes[0]->prepares, 1);
    EXPECT_FALSE(chain.net.run(0));
    EXPECT_EQ(chain.probes[0]->forwards, 0);
}

TEST(Net, FinishPrepareFailsThePrepareButFinishRunDoesNotFailTheRun) {
    Chain chain(2);
    chain.env->finishPrepareResult = false;
    EXPECT_FALSE(chain.net.prepare(nullptr, nullptr));

    // A fresh chain is needed because a net whose prepare failed stays unusable.
    Chain other(2);
    other.env->finishRunResult = false;
    ASSERT_TRUE(other.net.prepare(nullptr, nullptr));
    EXPECT_TRUE(other.net.run(0));
}

TEST(Net, AFailingForwardFailsTheRunButTheRestStillRun) {
    Chain chain(3);
    chain.probes[0]->forwardResult = false;
    ASSERT_TRUE(chain.net.prepare(nullptr, nullptr));
    EXPECT_FALSE(chain.net.run(0));
    // The result of the run is collected over all layers, so layer 2 still executes although layer
    // 0 has already failed.
    EXPECT_EQ(chain.probes[2]->forwards, 1);
}

TEST(Net, DisabledLayersAreNeitherPreparedRunNorCounted) {
    Chain chain(3);
    chain.probes[1]->disabled = 1;
    chain.probes[1]->flops = 1000;
    chain.probes[0]->flops = 7;
    // Applied differs from disabled: this layer still counts in the flops and bytes totals and is
    // left out only when the net runs.
    chain.probes[2]->applied = 1;
    ASSERT_TRUE(chain.net.prepare(nullptr, nullptr));
    EXPECT_EQ(chain.probes[1]->prepares, 0);
    // The 1000 flops of the disabled layer must not show up in the sum.
    EXPECT_EQ(chain.net.totalFlops, 7u + chain.probes[2]->flops);
    EXPECT_EQ(chain.net.totalBytes, chain.probes[0]->bytes + chain.probes[2]->bytes);
    EXPECT_TRUE(chain.net.run(0));
    EXPECT_EQ(chain.events, std::vector<int>{0});  // the applied layer is skipped too
}

TEST(Net, PeriodicSyncFollowsEveryEighthListPosition) {
    struct Case {
        const char* name;
        int disabledPosition;
        std::vector<int> syncedAfter;
    };
    // Positions run from 0 to 19. Disabling position 8 drops that sync instead of moving it to 9,
    // and the next one stays at 16, so the rule follows the place in the list and not the number
    // of layers run.
    const Case cases[] = {{"all enabled", -1, {8, 16}}, {"position 8 disabled", 8, {16}}};
    for (const Case& c : cases) {
        Chain chain(20);
        if (c.disabledPosition >= 0) chain.probes[c.disabledPosition]->disabled = 1;
        ASSERT_TRUE(chain.net.prepare(nullptr, nullptr));
        ASSERT_TRUE(chain.net.run(0));
        std::vector<int> synced;
        // Starting at 1 keeps i - 1 in range; the event before a -1 is the layer the sync
        // followed.
        for (size_t i = 1; i < chain.events.size(); ++i)
            if (chain.events[i] == -1) synced.push_back(chain.events[i - 1]);
        EXPECT_EQ(synced, c.syncedAfter) << c.name;
    }
}

TEST(Net, ClearEmptiesTheNetAndStopsItRunning) {
    Chain chain(3);
    ASSERT_TRUE(chain.net.prepare(nullptr, nullptr));
    EXPECT_TRUE(chain.net.clear());
    EXPECT_TRUE(chain.net.layers.empty());
    EXPECT_TRUE(chain.net.blobs.empty());
    EXPECT_EQ(chain.net.weights.count(zai::Net::kZeroTensorName), 0u);
    EXPECT_EQ(chain.net.ready, 0);
    EXPECT_FALSE(chain.net.run(0));
}

TEST(Net, AddOutputAndFindLayer) {
    Chain chain(3);
    // The constructor has already added t2 as the last blob, so this repeat must leave a single
    // entry.
    chain.net.addOutput("t2");
    chain.net.addOutput("extra");
    EXPECT_EQ(chain.net.outputNames, (std::vector<std::string>{"t2", "extra"}));
    // 99 is no valid position here, so reading 0 after the first search proves that the value was
    // written.
    uint32_t position = 99;
    EXPECT_EQ(chain.net.findLayer("layer", &position), chain.probes[0]);  // the first of equal names
    EXPECT_EQ(position, 0u);
    chain.probes[2]->name = "last";
    EXPECT_EQ(chain.net.findLayer("last", &position), chain.probes[2]);
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(chain.net.findLayer("none", &position), nullptr);
    // A failed search leaves the caller's value alone: 2 is left over from the search before.
    EXPECT_EQ(position, 2u);
}

TEST(Net, WeightsGainWorkingPrecisionCopiesOnce) {
    // As IEEE half floats these are 1, 2, -2 and 0.
    static const uint16_t halves[4] = {0x3C00, 0x4000, 0xC000, 0x0000};
    static const float floats[2] = {0.5f, 0.25f};
    struct Case {
        const char* name;
        bool fp16Mode;
    };
    for (const Case& c : {Case{"float mode", false}, Case{"half mode", true}}) {
        auto* env = new ProbeEnv;
        env->fp16Mode = c.fp16Mode ? 1 : 0;
        zai::Net net(env);
        zai::WeightDesc h{"h", {1, 1, 1, 4}, 1, 1, halves, 0};
        zai::WeightDesc f{"f", {1, 1, 1, 2}, 1, 0, floats, 0};
        net.weights["h"].setFromDesc(h, nullptr, true);
        net.weights["f"].setFromDesc(f, nullptr, true);
        ASSERT_TRUE(net.prepare(nullptr, nullptr)) << c.name;
        if (c.fp16Mode) {
            // Equal pointers show that a weight already in the working precision keeps using the
            // caller's data, with no copy made.
            EXPECT_EQ(net.weights["h"].fp16, halves) << c.name;  // already half: untouched
            ASSERT_NE(net.weights["f"].fp16, nullptr) << c.name;
            // 0.5 as a half float has the bits 0x3800.
            EXPECT_EQ(net.weights["f"].fp16[0], 0x3800) << c.name;
        } else {
            EXPECT_EQ(net.weights["f"].fp32, floats) << c.name;
            ASSERT_NE(net.weights["h"].fp32, nullptr) << c.name;
            EXPECT_EQ(net.weights["h"].fp32[1], 2.0f) << c.name;
            EXPECT_EQ(net.weights["h"].fp32[2], -2.0f) << c.name;
        }
    }
}

TEST(Net, PrepareWithAGivenWeightMapConvertsOnlyThatMap) {
    static const uint16_t halves[2] = {0x3C00, 0x3C00};
    zai::Net net(new ProbeEnv);
    zai::WeightDesc h{"h", {1, 1, 1, 2}, 1, 1, halves, 0};
    net.weights["h"].setFromDesc(h, nullptr, true);
    zai::TensorMap other;
    other["g"].setFromDesc(h, nullptr, true);
    ASSERT_TRUE(net.prepare(&other, nullptr));
    EXPECT_NE(other["g"].fp32, nullptr);
    // The net's own weight stays unconverted, so the given map takes the place of net.weights and
    // is not handled in addition to it.
    EXPECT_EQ(net.weights["h"].fp32, nullptr);
}

}  // namespace
