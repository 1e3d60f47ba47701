/*
 * Builds small nets, runs optimize on them and checks how the layers and the links between layers
 * and tensors were rewritten. The covered rewrites put an activation in place on its producer,
 * merge a sigmoid with the product that follows, merge Concat, Shuffle and Split, and fold a
 * Dequantize into a convolution. Graph supplies the net and creates layers through the registry in
 * execution order, linking them to their tensors as they are added. Other tests build near misses
 * and nets with declared outputs, where the rules must change nothing.
 */
#include "operators/activation.h"
#include "operators/conv.h"
#include "operators/shuffle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai_core_test_support.h"
#include "core/layer_registry.h"
#include "core/memory_planner.h"
#include "core/net.h"

using ai_core_test::makeDesc;
using ai_core_test::ProbeEnv;
using ai_core_test::ProbeLayer;

namespace {

// A net whose layers come from the registry ("test.Producer" stands in for a
// convolution). Shapes: every blob 1 x 2 x 2 x 4.
struct Graph {
    Graph() : env(new ProbeEnv), net(env) {
        // The key 3 must match the one that add passes to createLayer, or the type is not found.
        zai::LayerRegistry::instance().registerLayer(3, "test.Producer", &ProbeLayer::create);
        net.blobs["in"].setShape(1, 2, 2, 4);
        net.blobs["in2"].setShape(1, 2, 2, 4);
    }
    // The order of the calls becomes the execution order of the net. A type without a creator
    // records a test failure, adds nothing and returns null.
    zai::Layer* add(const zai::LayerDesc& desc) {
        zai::Layer* layer = zai::LayerRegistry::instance().createLayer(3, &desc, &net.blobs, &net.weights);
        EXPECT_NE(layer, nullptr) << desc.type;
        if (layer != nullptr) net.layers.push_back(layer);
        return layer;
    }
    zai::Layer* add(const char* name, const char* type, std::initializer_list<const char*> blobs) {
        return add(makeDesc(name, type, blobs));
    }
    // The tests compare these addresses, so equality means the same tensor and not equal contents.
    zai::Tensor* t(const char* name) { return &net.blobs[name]; }
    zai::Layer* at(size_t i) { return net.layers[i]; }
    // Must stay declared before net: members are initialised in declaration order, and the
    // constructor of net receives this pointer.
    ProbeEnv* env;
    zai::Net net;
};

bool has(const std::vector<zai::Layer*>& list, const zai::Layer* layer) {
    return std::find(list.begin(), list.end(), layer) != list.end();
}

// Before the pass conv writes x and relu turns x into y. Afterwards conv writes y itself and relu,
// now its follower, reads and writes y, so x drops out of the path and the next layer needs no
// change.
TEST(GraphOptimizer, ActivationWithOneReaderRunsInPlaceOnItsProducer) {
    Graph g;
    zai::Layer* conv = g.add("conv", "test.Producer", {"in", "x"});
    zai::Layer* relu = g.add("relu", "Relu", {"x", "y"});
    zai::Layer* next = g.add("next", "test.Producer", {"y", "out"});
    ASSERT_TRUE(g.env->optimize(&g.net));
    EXPECT_EQ(conv->followers, std::vector<zai::Layer*>{relu});
    EXPECT_EQ(conv->outputs[0], g.t("y"));
    EXPECT_EQ(relu->inputs[0], g.t("y"));
    EXPECT_EQ(relu->outputs[0], g.t("y"));
    EXPECT_EQ(g.t("y")->producer, conv);
    EXPECT_EQ(next->inputs[0], g.t("y"));
    // The pass must leave its marker at 0 on each layer.
    for (zai::Layer* layer : g.net.layers) EXPECT_EQ(layer->passMarker, 0);
    EXPECT_EQ(relu->index, 1);
}

TEST(GraphOptimizer, ActivationRulesDecline) {
    struct Case {
        const char* name;
        bool secondReader;
        bool networkInput;
        bool alreadyInPlace;
    };
    const Case cases[] = {{"second reader", true, false, false},
                          {"network input", false, true, false},
                          {"already in place", false, false, true}};
    for (const Case& c : cases) {
        Graph g;
        zai::Layer* relu;
        if (c.networkInput) {
            relu = g.add("relu", "Relu", {"in", "y"});
        } else {
            g.add("conv", "test.Producer", {"in", "x"});
            relu = g.add("relu", "Relu", {"x", c.alreadyInPlace ? "x" : "y"});
            if (c.secondReader) g.add("other", "test.Producer", {"x", "z"});
        }
        // Taken before the pass, so the checks below show that neither end of the activation was
        // moved.
        zai::Tensor* input = relu->inputs[0];
        zai::Tensor* output = relu->outputs[0];
        ASSERT_TRUE(g.env->optimize(&g.net)) << c.name;
        EXPECT_EQ(relu->inputs[0], input) << c.name;
        EXPECT_EQ(relu->outputs[0], output) << c.name;
        // Layer 0 is the producer, except in the network input row, where it is the activation
        // itself. An activation built in place is already a follower before the pass, hence the
        // count of 1.
        EXPECT_EQ(g.at(0)->followers.size(), c.alreadyInPlace ? 1u : 0u) << c.name;
        EXPECT_EQ(g.at(0)->outputs[0], c.networkInput ? g.t("y") : g.t("x")) << c.name;
    }
}

// The first activation already works in place on x. Moving the output of conv to y for the second
// one would leave the first working on a tensor that nobody writes.
TEST(GraphOptimizer, BypassDeclinesWhenAnotherFollowerWorksInPlaceOnTheTensor) {
    Graph g;
    zai::Layer* conv = g.add("conv", "test.Producer", {"in", "x"});
    zai::Layer* inPlace = g.add("act", "Relu", {"x", "x"});
    zai::Layer* relu = g.add("relu", "Relu", {"x", "y"});
    ASSERT_EQ(conv->followers, std::vector<zai::Layer*>{inPlace});
    ASSERT_TRUE(g.env->optimize(&g.net));
    EXPECT_EQ(conv->outputs[0], g.t("x"));  // still written for the in-place follower
    EXPECT_EQ(relu->inputs[0], g.t("x"));
    EXPECT_FALSE(has(conv->followers, relu));
}

// The sigmoid computes s from x and the product multiplies x by s. After the fusion the former
// sigmoid does both in place on x, the product is switched off, and its reader takes x instead of
// m.
TEST(GraphOptimizer, SigmoidTimesInputBecomesSwish) {
    Graph g;
    g.add("conv", "test.Producer", {"in", "x"});
    zai::Layer* sigmoid = g.add("sig", "Sigmoid", {"x", "s"});
    zai::Layer* mul = g.add("mul", "Mul", {"x", "s", "m"});
    zai::Layer* reader = g.add("reader", "test.Producer", {"m", "out"});
    g.net.addOutput("out");
    ASSERT_TRUE(g.env->optimize(&g.net));
    auto* act = dynamic_cast<zai::core::Activation*>(sigmoid);
    ASSERT_NE(act, nullptr);
    EXPECT_EQ(act->kind, 7);
    EXPECT_EQ(sigmoid->type, "Swish");
    EXPECT_EQ(sigmoid->inputs[0], g.t("x"));
    EXPECT_EQ(sigmoid->outputs[0], g.t("x"));
    EXPECT_EQ(mul->disabled, 1);
    EXPECT_EQ(reader->inputs[0], g.t("x"));
    // The readers of the product now read x, and the plan must know it.
    EXPECT_TRUE(has(g.t("x")->consumers, reader));
    EXPECT_FALSE(has(g.t("m")->consumers, reader));
    ASSERT_TRUE(g.net.prepare(nullptr, nullptr));
    zai::MemoryPlanner planner(&g.net, false);
    ASSERT_TRUE(planner.plan());
    // The lifetime of x must now reach the reader. With stale consumer lists the plan would end it
    // earlier, and the memory could be reused before the reader ran.
    EXPECT_EQ(planner.lifetimes.at("x").last, reader->index);
}

TEST(GraphOptimizer, HardSigmoidTimesInputOnlyFusesInTheSecondBuild) {
    Graph g;
    g.add("conv", "test.Producer", {"in", "x"});
    // The second build registers no "HardSigmoid"; its model layers are made
    // by the activation creator all the same.
    zai::LayerDesc desc = makeDesc("hsig", "HardSigmoid", {"x", "s"});
    // The first parameter sets the kind. 8 is the value found unchanged when no fusion takes
    // place, and the fusion turns it into 9.
    desc.params[0] = 8;
    zai::Layer* hard = zai::simd::Activation::create(&desc, &g.net.blobs, &g.net.weights);
    // The layer bypasses add, so it has to be appended by hand here, between its producer and the
    // product, to keep the execution order.
    g.net.layers.push_back(hard);
    zai::Layer* mul = g.add("mul", "Mul", {"x", "s", "m"});
    g.add("reader", "test.Producer", {"m", "out"});
    ASSERT_TRUE(g.env->optimize(&g.net));
    auto* act = dynamic_cast<zai::core::Activation*>(hard);
#if ZAI_BUILD == 2
    EXPECT_EQ(act->kind, 9);
    EXPECT_EQ(hard->type, "HardSwish");
    EXPECT_EQ(mul->disabled, 1);
#else
    EXPECT_EQ(act->kind, 8);
    EXPECT_EQ(hard->type, "HardSigmoid");
    EXPECT_EQ(mul->disabled, 0);
    EXPECT_EQ(hard->outputs[0], g.t("s"));
#endif
}

// The links are the same as in the swish case, but a sum is not a product. The sigmoid must also
// stay out of place, because overwriting x would spoil the other operand of the Add.
TEST(GraphOptimizer, SigmoidWhoseInputFeedsAnAddIsLeftAlone) {
    Graph g;
    g.add("conv", "test.Producer", {"in", "x"});
    zai::Layer* sigmoid = g.add("sig", "Sigmoid", {"x", "s"});
    zai::Layer* add = g.add("add", "Add", {"x", "s", "m"});
    ASSERT_TRUE(g.env->optimize(&g.net));
    EXPECT_EQ(sigmoid->type, "Sigmoid");
    EXPECT_EQ(sigmoid->outputs[0], g.t("s"));
    EXPECT_EQ(add->disabled, 0);
}

// Concat(a, b) -> Shuffle -> Split(c, d) at the given position, after
// `before` filler layers.
void addShuffleChain(Graph& g, const std::string& tag, size_t fillers, int inputs, int outputs) {
    static std::vector<std::string> names;  // the records only borrow the text
    // The list is static and never cleared, so the text outlives the net that borrows it. Growing
    // past the reserved 4096 entries would move the strings, and pointers to short ones would
    // dangle.
    names.reserve(4096);
    auto keep = [&](const std::string& s) -> const char* {
        names.push_back(s);
        return names.back().c_str();
    };
    // Each filler reads "in" and writes a blob of its own, so it only shifts the position of the
    // chain.
    for (size_t i = 0; i < fillers; ++i)
        g.add(keep(tag + "f" + std::to_string(i)), "test.Producer", {"in", keep(tag + "fo" + std::to_string(i))});
    zai::LayerDesc concat = makeDesc(keep(tag + "concat"), "Concat", {});
    int k = 0;
    // The inputs come first and the output follows them. They alternate between two blobs, so
    // three inputs use "in" twice.
    for (int i = 0; i < inputs; ++i) concat.blobs[k++] = i % 2 == 0 ? "in" : "in2";
    concat.blobs[k++] = keep(tag + "cat");
    g.add(concat);
    zai::LayerDesc shuffle = makeDesc(keep(tag + "shuffle"), "Shuffle", {keep(tag + "cat"), keep(tag + "shuf")});
    shuffle.params[0] = 2;
    g.add(shuffle);
    zai::LayerDesc split = makeDesc(keep(tag + "split"), "Split", {keep(tag + "shuf")});
    // Slot 0 holds the input of the Split, so its outputs start at 1.
    for (int i = 0; i < outputs; ++i) split.blobs[1 + i] = keep(tag + "part" + std::to_string(i));
    g.add(split);
}

TEST(GraphOptimizer, ConcatShuffleSplitBecomesOneLayerBeforeTheShuffle) {
    Graph g;
    addShuffleChain(g, "a", 0, 2, 2);
    ASSERT_TRUE(g.env->optimize(&g.net));
    // The three old layers stay in the list and are only disabled. The fused one is inserted at
    // position 1, where the Shuffle was, which makes four.
    ASSERT_EQ(g.net.layers.size(), 4u);
    zai::Layer* fused = g.at(1);
    EXPECT_EQ(fused->name, "ashuffle_ShuffleSplit2");
    EXPECT_EQ(fused->type, "ShuffleSplit2");
    EXPECT_EQ(fused->inputs, (std::vector<zai::Tensor*>{g.t("in"), g.t("in2")}));
    EXPECT_EQ(fused->outputs, (std::vector<zai::Tensor*>{g.t("apart0"), g.t("apart1")}));
    EXPECT_EQ(g.t("apart0")->producer, fused);
    EXPECT_EQ(g.t("apart1")->producer, fused);
    // The fused layer is listed twice here although it reads "in" through one input. The exact
    // list is compared, so a change in how consumers are recorded shows up.
    EXPECT_EQ(g.t("in")->consumers, (std::vector<zai::Layer*>{fused, fused}));
    EXPECT_EQ(g.at(0)->disabled, 1);  // Concat
    EXPECT_EQ(g.at(2)->disabled, 1);  // Shuffle
    EXPECT_EQ(g.at(3)->disabled, 1);  // Split
    EXPECT_EQ(dynamic_cast<zai::core::Shuffle*>(g.at(2))->groups, 2);
}

// Only two inputs with two outputs fit the fused layer. An unchanged count of 3 shows that nothing
// was inserted.
TEST(GraphOptimizer, ShuffleChainsOfOtherShapesAreLeftAlone) {
    struct Case {
        const char* name;
        int inputs, outputs;
    };
    for (const Case& c : {Case{"three inputs", 3, 2}, Case{"three outputs", 2, 3}}) {
        Graph g;
        addShuffleChain(g, "b", 0, c.inputs, c.outputs);
        ASSERT_TRUE(g.env->optimize(&g.net));
        EXPECT_EQ(g.net.layers.size(), 3u) << c.name;
        for (zai::Layer* layer : g.net.layers) EXPECT_EQ(layer->disabled, 0) << c.name;
    }
}

// The first chain fills positions 0 to 11 and the second 12 to 21. Inserting at 10 pushes the
// second Shuffle from 20 to 21, so its fused layer must land at 21 and not at 20. Using the old
// position would put it one place too early, before the Concat.
TEST(GraphOptimizer, TwoFusionsLandBeforeTheirShuffles) {
    Graph g;
    addShuffleChain(g, "c", 9, 2, 2);  // shuffle at position 10
    addShuffleChain(g, "d", 7, 2, 2);  // shuffle at position 20
    ASSERT_EQ(g.at(10)->type, "Shuffle");
    ASSERT_EQ(g.at(20)->type, "Shuffle");
    ASSERT_TRUE(g.env->optimize(&g.net));
    ASSERT_EQ(g.net.layers.size(), 24u);
    EXPECT_EQ(g.at(10)->name, "cshuffle_ShuffleSplit2");
    EXPECT_EQ(g.at(11)->name, "cshuffle");
    EXPECT_EQ(g.at(21)->name, "dshuffle_ShuffleSplit2");
    EXPECT_EQ(g.at(22)->name, "dshuffle");
}

// A rewrite would leave a network output unwritten (or overwrite it in
// place): the rule keeps the layer's turn and changes nothing.
TEST(GraphOptimizer, RewritesThatWouldLoseANetworkOutputDecline) {
    struct Case {
        const char* name;
        const char* output;
        bool shuffle;
    };
    // The second field is the blob declared as network output. Those starting with "e" come from
    // the tag given to addShuffleChain, for example "e" and "cat".
    const Case cases[] = {{"activation input", "x", false}, {"sigmoid input", "x", false},
                          {"sigmoid output", "s", false},   {"product", "m", false},
                          {"concat output", "ecat", true},  {"shuffle output", "eshuf", true}};
    for (const Case& c : cases) {
        Graph g;
        g.net.addOutput(c.output);
        if (c.shuffle) {
            addShuffleChain(g, "e", 0, 2, 2);
            ASSERT_TRUE(g.env->optimize(&g.net)) << c.name;
            EXPECT_EQ(g.net.layers.size(), 3u) << c.name;
            for (zai::Layer* layer : g.net.layers) EXPECT_EQ(layer->disabled, 0) << c.name;
            continue;
        }
        zai::Layer* conv = g.add("conv", "test.Producer", {"in", "x"});
        // The row's name also selects the graph, so renaming this row would silently build the
        // sigmoid graph instead.
        if (std::string(c.name) == "activation input") {
            zai::Layer* relu = g.add("relu", "Relu", {"x", "y"});
            ASSERT_TRUE(g.env->optimize(&g.net)) << c.name;
            EXPECT_EQ(conv->outputs[0], g.t("x")) << c.name;
            EXPECT_EQ(relu->outputs[0], g.t("y")) << c.name;
            // No follower means that the activation kept its own turn in the run.
            EXPECT_TRUE(conv->followers.empty()) << c.name;
            continue;
        }
        zai::Layer* sigmoid = g.add("sig", "Sigmoid", {"x", "s"});
        zai::Layer* mul = g.add("mul", "Mul", {"x", "s", "m"});
        g.add("reader", "test.Producer", {"m", "out"});
        ASSERT_TRUE(g.env->optimize(&g.net)) << c.name;
        EXPECT_EQ(sigmoid->type, "Sigmoid") << c.name;
        EXPECT_EQ(sigmoid->outputs[0], g.t("s")) << c.name;
        EXPECT_EQ(mul->disabled, 0) << c.name;
    }
}

}  // namespace

namespace {

TEST(GraphOptimizer, DequantizeAfterAConvolutionFoldsIntoIt) {
    Graph g;
    static const float kernel[16] = {};
    zai::WeightDesc k{"k", {4, 1, 1, 4}, 1, 0, kernel, 0};
    g.net.weights["k"].setFromDesc(k, nullptr, true);
    zai::Layer* conv = g.add(makeDesc("conv", "Conv", {"in", "x"}, {"k"}));
    // This layer is a plain ProbeLayer built directly, so the rule has only its type text and its
    // links to go by.
    auto* dequantize = new ProbeLayer(makeDesc("dq", "Dequantize", {"x", "y"}), &g.net.blobs, &g.net.weights);
    g.net.layers.push_back(dequantize);
    ASSERT_TRUE(g.env->optimize(&g.net));
    auto* x86Conv = dynamic_cast<zai::x86::Conv*>(conv);
    ASSERT_NE(x86Conv, nullptr);
    EXPECT_EQ(x86Conv->fusedDequantize, 1);
    EXPECT_EQ(conv->outputs[0], g.t("y"));
    EXPECT_EQ(g.t("y")->producer, conv);
    // The two outputs are exchanged: conv now writes y, and the disabled layer is left with x.
    // Readers of y therefore need no change.
    EXPECT_EQ(dequantize->outputs[0], g.t("x"));
    EXPECT_EQ(dequantize->disabled, 1);
}

}  // namespace
