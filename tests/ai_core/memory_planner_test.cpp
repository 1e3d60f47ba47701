/*
 * Checks how the memory planner lets tensors share buffers when their lifetimes, counted in layer
 * indices from writer to last reader, do not overlap. PlannedNet turns a short list of steps into
 * a net of probe layers; a test then either calls prepare() on the net or reshapes the layers
 * itself and calls plan(), which needs the shapes first. The second way leaves the planner's
 * blocks and lifetimes open to inspection. Results are read from the tensors: equal pointers mean
 * sharing, and view tells a borrower (1) from the owner of a buffer (0).
 */
#include "core/memory_planner.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <deque>
#include <string>
#include <vector>

#include "ai_core_test_support.h"
#include "core/net.h"

using ai_core_test::makeDesc;
using ai_core_test::ProbeEnv;
using ai_core_test::ProbeLayer;

namespace {

// A net assembled from probe layers: each entry names its type, inputs and
// outputs, with every output of the given float count.
struct Step {
    const char* type;
    std::vector<const char*> inputs;
    std::vector<const char*> outputs;
    // Parallel to outputs: entry i gives output i the shape 1 x 1 x 1 x counts[i].
    std::vector<uint32_t> counts;
};

struct PlannedNet {
    PlannedNet(const std::vector<Step>& steps, std::vector<std::string> outputs) : net(new ProbeEnv) {
        net.blobs["in"].setShape(1, 1, 1, 16);
        for (const Step& s : steps) {
            zai::LayerDesc desc{};
            desc.name = s.type;
            desc.type = s.type;
            int k = 0;
            // Inputs fill the front of desc.blobs and outputs follow. The flat list does not mark
            // where one group ends, so the input count is passed to the layer as well.
            for (const char* in : s.inputs) desc.blobs[k++] = in;
            for (const char* out : s.outputs) desc.blobs[k++] = out;
            auto* layer = new ProbeLayer(desc, &net.blobs, &net.weights, static_cast<int32_t>(s.inputs.size()), -1);
            for (uint32_t count : s.counts) layer->outShapes.push_back({1, 1, 1, count});
            net.layers.push_back(layer);
        }
        for (std::string& o : outputs) net.addOutput(o);
    }
    zai::Tensor& t(const char* name) { return net.blobs[name]; }
    zai::Net net;
};

// Offsets in a memory block are in bytes, while arithmetic on fp32 would step by 4 bytes at a
// time.
const char* byteAt(zai::Tensor& t) { return reinterpret_cast<const char*>(t.fp32); }

TEST(MemoryPlanner, EqualSizedChainSharesEveryOtherBuffer) {
    // The lifetimes are a [0,1], b [1,2] and c [2,3]. c starts after a has ended and can take its
    // buffer, while b overlaps both at layers 1 and 2 and needs another one.
    PlannedNet p(
        {{"A", {"in"}, {"a"}, {64}}, {"B", {"a"}, {"b"}, {64}}, {"C", {"b"}, {"c"}, {64}}, {"D", {"c"}, {"out"}, {64}}},
        {"out"});
    ASSERT_TRUE(p.net.prepare(nullptr, nullptr));
    EXPECT_EQ(p.t("c").fp32, p.t("a").fp32);
    EXPECT_EQ(p.t("c").view, 1);
    EXPECT_EQ(p.t("a").view, 0);  // the owner frees the buffer
    EXPECT_NE(p.t("b").fp32, p.t("a").fp32);
    EXPECT_EQ(p.t("out").view, 0);
    // b ends at layer 2 and out is written at layer 3, so sharing would be possible by lifetime; a
    // network output is kept apart all the same.
    EXPECT_NE(p.t("out").fp32, p.t("b").fp32);
}

// 1000 bytes live over [0,1]; two smaller tensors over [2,3] pack into its
// spare room, the larger first, each on a 64-byte boundary.
TEST(MemoryPlanner, SmallerBlocksPackIntoTheSpareRoomOfALargerOne) {
    const struct {
        const char* name;
        uint32_t p, q;  // floats
        int64_t qOffset;
    } cases[] = {
        {"300 and 200 bytes", 75, 50, 320},
        // 192, which neither a 32- nor a 128-byte rounding gives.
        {"136 and 40 bytes", 34, 10, 192},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // C reads "in" and not "big", so big is dead after layer 1 and its 1000 bytes are free
        // when p and q are written at layer 2.
        PlannedNet p({{"A", {"in"}, {"big"}, {250}},
                      {"B", {"big"}, {"out"}, {4}},
                      {"C", {"in"}, {"p", "q"}, {c.p, c.q}},
                      {"D", {"p", "q"}, {"out2"}, {4}}},
                     {"out", "out2"});
        zai::MemoryPlanner planner(&p.net, false);
        // plan() is called directly, without prepare(), so the output sizes it works from have to
        // be set here.
        for (zai::Layer* layer : p.net.layers) layer->reshape();
        ASSERT_TRUE(planner.plan());
        // Absorbed blocks stay in the list: big comes first as the largest, and those of p and q
        // remain behind it with no members.
        ASSERT_EQ(planner.blocks.size(), 3u);
        const zai::MemoryBlock& block = planner.blocks[0];
        EXPECT_EQ(block.bytes, 1000);
        EXPECT_EQ(block.name, "big");
        EXPECT_EQ(block.members.at("p"), 0);
        EXPECT_EQ(block.members.at("q"), c.qOffset);
        EXPECT_EQ(block.first, 0);
        // The block began with big's span [0,1] and took on [2,3] from its members, so it is now
        // occupied over [0,3].
        EXPECT_EQ(block.last, 3);
        EXPECT_TRUE(planner.blocks[1].members.empty());
        EXPECT_TRUE(planner.blocks[2].members.empty());
        // The offsets above are only the plan; these two lines check that the tensors were really
        // bound to them.
        EXPECT_EQ(byteAt(p.t("p")), byteAt(p.t("big")));
        EXPECT_EQ(byteAt(p.t("q")), byteAt(p.t("big")) + c.qOffset);
    }
}

// x, then a chain of Reshapes each naming its input `names` times, y, and a
// reader of the chain's end: x must live until that reader.
std::vector<Step> reshapeChain(int length, int names) {
    // A Step keeps bare pointers into these strings. A deque does not move its elements when it
    // grows at the end, as a vector would, and static storage keeps them alive after the return.
    static std::deque<std::string> blobNames;
    std::vector<Step> steps{{"A", {"in"}, {"x"}, {16}}};
    const char* previous = "x";
    for (int k = 0; k < length; ++k) {
        char text[16] = "r";
        // to_chars writes no terminating zero, so the string is built from the range that ends at
        // the returned pointer.
        blobNames.emplace_back(text, std::to_chars(text + 1, text + sizeof text, k).ptr);
        const char* next = blobNames.back().c_str();
        steps.push_back({"Reshape", std::vector<const char*>(static_cast<size_t>(names), previous), {next}, {16}});
        previous = next;
    }
    // With the writer of x at index 0 and the Reshapes at 1 to length, y is written at length + 1
    // and the final reader sits at length + 2, which is 22 for a chain of 20.
    steps.push_back({"B", {"in"}, {"y"}, {16}});
    steps.push_back({"C", {previous}, {"out"}, {16}});
    return steps;
}

TEST(MemoryPlanner, ATensorReadThroughReshapesLivesUntilTheirLastReader) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int32_t last;
    };
    const Case cases[] = {
        {"one reshape",
         {{"A", {"in"}, {"x"}, {16}},
          {"Reshape", {"x"}, {"r"}, {16}},
          {"B", {"in"}, {"y"}, {16}},
          {"C", {"r"}, {"out"}, {16}}},
         3},
        {"two reshapes",
         {{"A", {"in"}, {"x"}, {16}},
          {"Reshape", {"x"}, {"r"}, {16}},
          {"Reshape", {"r"}, {"s"}, {16}},
          {"B", {"in"}, {"y"}, {16}},
          {"C", {"s"}, {"out"}, {16}}},
         4},
        {"a chain of twenty", reshapeChain(20, 1), 22},
        // Each name a consumer entry: a walk per entry would take 4^20 steps.
        {"a chain naming each input four times", reshapeChain(20, 4), 22},
    };
    for (const Case& c : cases) {
        PlannedNet p(c.steps, {"out"});
        for (zai::Layer* layer : p.net.layers) layer->reshape();
        zai::MemoryPlanner planner(&p.net, false);
        ASSERT_TRUE(planner.plan()) << c.name;
        ASSERT_EQ(planner.lifetimes.count("x"), 1u) << c.name;
        // Counting direct readers alone would end x at its first Reshape, index 1. The expected
        // index is that of the layer reading the end of the chain.
        EXPECT_EQ(planner.lifetimes.at("x").last, c.last) << c.name;
        EXPECT_EQ(planner.lifetimes.count("r"), 0u) << c.name;  // a Reshape's output is never planned
        // y is written while x must still be read: they cannot share.
        EXPECT_NE(p.t("y").fp32, p.t("x").fp32) << c.name;
    }
}

// Here r is a network output, so x's data has to survive the whole run although no later layer
// reads it. The second net puts one more Reshape between the two, so looking back a single step is
// not enough.
TEST(MemoryPlanner, ATensorANetworkOutputReachesThroughReshapesKeepsItsBuffer) {
    // The Reshape outputs share x's buffer; shared, "y" (same size, later span)
    // would overwrite the result.
    const std::vector<std::vector<Step>> nets = {
        {{"A", {"in"}, {"x"}, {16}},
         {"Reshape", {"x"}, {"r"}, {16}},
         {"B", {"in"}, {"y"}, {16}},
         {"C", {"y"}, {"out"}, {16}}},
        {{"A", {"in"}, {"x"}, {16}},
         {"Reshape", {"x"}, {"s"}, {16}},
         {"Reshape", {"s"}, {"r"}, {16}},
         {"B", {"in"}, {"y"}, {16}},
         {"C", {"y"}, {"out"}, {16}}},
    };
    for (const std::vector<Step>& steps : nets) {
        PlannedNet p(steps, {"r", "out"});
        ASSERT_TRUE(p.net.prepare(nullptr, nullptr));
        EXPECT_EQ(p.t("x").view, 0);
        EXPECT_NE(p.t("y").fp32, p.t("x").fp32);
    }
}

TEST(MemoryPlanner, NetworkInputsKeepTheirBufferEvenWhenWrittenInPlace) {
    // Unguarded, "in" [0,1] would join "aa" [2,3] as a member and lose its buffer.
    PlannedNet p({{"A", {"in"}, {"in"}, {16}},
                  {"B", {"in"}, {"b"}, {16}},
                  {"C", {"b"}, {"aa"}, {16}},
                  {"D", {"aa"}, {"out"}, {16}}},
                 {"out"});
    // PlannedNet registers outputs but not inputs; this entry is what marks "in" as a network
    // input to be left alone.
    p.net.inputNames.push_back("in");
    // The buffer is created and filled before prepare(), as a caller holding on to the input
    // pointer would do. Both the address and the contents have to survive planning.
    float* filled = p.t("in").fp32Data(0);
    filled[0] = 42.0f;
    ASSERT_TRUE(p.net.prepare(nullptr, nullptr));
    EXPECT_EQ(p.t("in").fp32, filled);
    EXPECT_EQ(p.t("in").view, 0);
    EXPECT_EQ(p.t("in").fp32[0], 42.0f);
}

TEST(MemoryPlanner, OverlappingEqualTensorsGetTwoBlocks) {
    // a lives over [0,2] and b over [1,2], so both are needed when C runs. Their equal size of 32
    // floats, 128 bytes, does not make them shareable.
    PlannedNet p({{"A", {"in"}, {"a"}, {32}}, {"B", {"in"}, {"b"}, {32}}, {"C", {"a", "b"}, {"out"}, {32}}}, {"out"});
    for (zai::Layer* layer : p.net.layers) layer->reshape();
    zai::MemoryPlanner planner(&p.net, false);
    ASSERT_TRUE(planner.plan());
    ASSERT_EQ(planner.blocks.size(), 2u);
    EXPECT_EQ(planner.blocks[0].bytes, 128);
    EXPECT_EQ(planner.blocks[1].bytes, 128);
    // A network output gets no lifetime entry, which keeps it out of the sharing altogether.
    EXPECT_EQ(planner.lifetimes.count("out"), 0u);
}

TEST(MemoryPlanner, NothingToPlanChangesNothing) {
    PlannedNet p({{"A", {"in"}, {"out"}, {8}}}, {"out"});
    // The shape is set by hand because no layer is reshaped here. It shows that a tensor with a
    // known size still gets no buffer from plan() when it is a network output.
    p.t("out").setShape(1, 1, 1, 8);
    zai::MemoryPlanner planner(&p.net, false);
    ASSERT_TRUE(planner.plan());
    EXPECT_TRUE(planner.blocks.empty());
    EXPECT_EQ(p.t("out").fp32, nullptr);
    EXPECT_EQ(p.t("out").view, 0);

    zai::MemoryPlanner none(nullptr, false);
    // An empty plan counts as success, but a planner without a net reports failure.
    EXPECT_FALSE(none.plan());
}

TEST(MemoryPlanner, DisabledAppliedAndMatMulWithoutWeightsAreNotPlanned) {
    PlannedNet p({{"A", {"in"}, {"a"}, {8}},
                  {"B", {"a"}, {"b"}, {8}},
                  {"MatMul", {"a"}, {"m"}, {8}},
                  {"C", {"a", "b", "m"}, {"out"}, {8}}},
                 {"out"});
    p.net.layers[1]->disabled = 1;
    for (zai::Layer* layer : p.net.layers) layer->reshape();
    zai::MemoryPlanner planner(&p.net, false);
    ASSERT_TRUE(planner.plan());
    EXPECT_EQ(planner.lifetimes.count("b"), 0u);
    EXPECT_EQ(planner.lifetimes.count("m"), 0u);
    ASSERT_EQ(planner.lifetimes.count("a"), 1u);
    // The disabled layer keeps its index; the others are numbered 0, 1, 2.
    EXPECT_EQ(p.net.layers[2]->index, 1);
    EXPECT_EQ(p.net.layers[3]->index, 2);
    // C is at list position 3 but has index 2, since the disabled layer is not counted. Lifetimes
    // use these indices and not positions in the list.
    EXPECT_EQ(planner.lifetimes.at("a").last, 2);
}

TEST(MemoryPlanner, HalfPlanBindsTheHalfBuffers) {
    PlannedNet p(
        {{"A", {"in"}, {"a"}, {64}}, {"B", {"a"}, {"b"}, {64}}, {"C", {"b"}, {"c"}, {64}}, {"D", {"c"}, {"out"}, {64}}},
        {"out"});
    for (zai::Layer* layer : p.net.layers) layer->reshape();
    zai::MemoryPlanner planner(&p.net, true);
    ASSERT_TRUE(planner.plan());
    // In half mode an element takes 2 bytes, so 64 elements need 128 bytes instead of 256.
    EXPECT_EQ(planner.lifetimes.at("a").bytes, 128);
    ASSERT_NE(p.t("a").fp16, nullptr);
    EXPECT_EQ(p.t("c").fp16, p.t("a").fp16);
    EXPECT_EQ(p.t("c").fp32, nullptr);
}

}  // namespace
