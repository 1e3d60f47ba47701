/*
 * Checks the size of the two descriptor records and how a layer is wired from them. Records come
 * from makeDesc and tensors live in maps keyed by name; constructing a layer looks its names up
 * there, splits them into inputs and outputs, and links each tensor to its producer and consumers.
 * Layers hold pointers into those maps, so the maps are declared before the layers and outlive
 * them. Each test has its own maps, so no wiring carries over.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ai_core_test_support.h"
#include "core/layer.h"
#include "core/layer_desc.h"
#include "core/weight_desc.h"

using ai_core_test::makeDesc;
using ai_core_test::ProbeLayer;

namespace {

// Layout of the records is fixed by the compiled-in tables.
static_assert(sizeof(zai::LayerDesc) == 240);
static_assert(sizeof(zai::WeightDesc) == 48);

// Names after a gap do not count: {"a", null, "c"} gives 1 although "c" is set, and {"a", "b", "",
// "d"} gives 2. With eight names there is no gap to stop at, and all eight must count.
TEST(LayerDescRecord, BlobListEndsAtTheFirstNullOrEmptyName) {
    struct Case {
        const char* name;
        zai::LayerDesc desc;
        int expected;
    };
    zai::LayerDesc full = makeDesc("l", "Conv", {"a", "b", "c", "d", "e", "f", "g", "h"});
    zai::LayerDesc gap = makeDesc("l", "Conv", {"a", nullptr, "c"});
    zai::LayerDesc empty = makeDesc("l", "Conv", {"a", "b", "", "d"});
    zai::LayerDesc none = makeDesc("l", "Conv", {});
    const Case cases[] = {{"all eight", full, 8}, {"null", gap, 1}, {"empty", empty, 2}, {"none", none, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.desc.blobCount(), c.expected) << c.name;
}

TEST(LayerDescRecord, FloatSlotsShareTheIntegerBytes) {
    zai::LayerDesc desc = makeDesc("l", "Activation", {"a", "b"});
    desc.setFloatParam(16, 0.5f);
    EXPECT_EQ(desc.floatParam(16), 0.5f);
    // 0.5f has sign 0, biased exponent 126 and mantissa 0, and 126 << 23 is 0x3F000000. Reading it
    // through params shows that the float is stored as raw bits, not converted to an integer.
    EXPECT_EQ(desc.params[16], 0x3F000000);
}

TEST(LayerCountWeights, StopsAtTheFirstMissingNullOrEmptyName) {
    zai::TensorMap weights;
    // Indexing alone creates the entry, so the map holds w0 and w2 but not w1.
    weights["w0"];
    weights["w2"];
    struct Case {
        const char* name;
        zai::LayerDesc desc;
        int expected;
    };
    // Counting follows the record's order and ends at the first failed lookup: {w0, w1, w2} gives
    // 1 because w1 is absent, even though w2 exists. An empty first name gives 0 whatever follows
    // it.
    const Case cases[] = {
        {"second missing", makeDesc("l", "Conv", {"a", "b"}, {"w0", "w1", "w2"}), 1},
        {"both present", makeDesc("l", "Conv", {"a", "b"}, {"w0", "w2"}), 2},
        {"empty first", makeDesc("l", "Conv", {"a", "b"}, {"", "w0"}), 0},
        {"none", makeDesc("l", "Conv", {"a", "b"}), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(zai::Layer::countWeights(c.desc, &weights), c.expected) << c.name;
}

// Keeps the order of the list, so comparing the result checks positions as well as membership.
std::vector<std::string> names(const std::vector<zai::Tensor*>& tensors) {
    std::vector<std::string> out;
    for (const zai::Tensor* t : tensors) out.push_back(t->name);
    return out;
}

TEST(LayerInit, SplitsBlobNamesByTheWiringPair) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> blobs;
        // One of the pair is a fixed count and -1 stands for the remaining names: (-1, 1) makes
        // the last name the output, (2, -1) makes the first two names inputs and the rest outputs.
        int32_t nIn, nOut;
        std::vector<std::string> inputs, outputs;
    };
    const Case cases[] = {
        {"conv (a, b)", {"a", "b"}, -1, 1, {"a"}, {"b"}},
        {"split (a, b)", {"a", "b"}, 1, -1, {"a"}, {"b"}},
        {"add (a, b, c)", {"a", "b", "c"}, -1, 1, {"a", "b"}, {"c"}},
        {"split (a, b, c)", {"a", "b", "c"}, 1, -1, {"a"}, {"b", "c"}},
        {"shuffle-split (a, b, c, d)", {"a", "b", "c", "d"}, 2, -1, {"a", "b"}, {"c", "d"}},
        {"no names", {}, -1, 1, {}, {}},
    };
    for (const Case& c : cases) {
        // Fresh maps for each case: the consumer check below expects exactly one entry, which a
        // reused map would break.
        zai::TensorMap blobs, weights;
        zai::LayerDesc desc = makeDesc("layer", "Conv", c.blobs);
        ProbeLayer layer(desc, &blobs, &weights, c.nIn, c.nOut);
        EXPECT_EQ(names(layer.inputs), c.inputs) << c.name;
        EXPECT_EQ(names(layer.outputs), c.outputs) << c.name;
        EXPECT_EQ(layer.name, "layer") << c.name;
        EXPECT_EQ(layer.type, "Conv") << c.name;
        for (zai::Tensor* t : layer.inputs) EXPECT_EQ(t->consumers, std::vector<zai::Layer*>{&layer}) << c.name;
        for (zai::Tensor* t : layer.outputs) EXPECT_EQ(t->producer, &layer) << c.name;
    }
}

// "k" exists in both maps, and the input must resolve to the weight entry. Both layers write "y",
// so the one built last ends up as its producer, while consumers of "x" accumulate in construction
// order.
TEST(LayerInit, InputsPreferTheWeightMapAndOutputsTakeTheLaterProducer) {
    zai::TensorMap blobs, weights;
    weights["k"];
    blobs["k"];
    zai::LayerDesc first = makeDesc("first", "Add", {"x", "k", "y"}, {"k"});
    zai::LayerDesc second = makeDesc("second", "Conv", {"x", "y"});
    ProbeLayer a(first, &blobs, &weights);
    ProbeLayer b(second, &blobs, &weights);
    EXPECT_EQ(a.inputs[1], &weights["k"]);
    ASSERT_EQ(a.weights.size(), 1u);
    EXPECT_EQ(a.weights[0], &weights["k"]);
    EXPECT_EQ(blobs["y"].producer, &b);
    EXPECT_EQ(blobs["x"].consumers, (std::vector<zai::Layer*>{&a, &b}));
}

// Two inputs are requested but the record has one name: the input list ends up shorter and no
// output is wired.
TEST(LayerInit, WiringPairLargerThanTheNamesReadsNoFurther) {
    zai::TensorMap blobs, weights;
    ProbeLayer layer(makeDesc("l", "ShuffleSplit2", {"a"}), &blobs, &weights, 2, -1);
    EXPECT_EQ(names(layer.inputs), std::vector<std::string>{"a"});
    EXPECT_TRUE(layer.outputs.empty());
}

TEST(LayerBase, DefaultReshapeAndCountBytes) {
    zai::TensorMap blobs, weights;
    blobs["in"].setShape(1, 7, 5, 3);
    // An arbitrary value, set only to see that the default reshape copies the layout along with
    // the shape.
    blobs["in"].layout = 9;
    ProbeLayer layer(makeDesc("l", "Conv", {"in", "out"}), &blobs, &weights);
    EXPECT_TRUE(layer.reshape());
    const zai::Tensor& out = blobs["out"];
    EXPECT_EQ(out.n, 1u);
    EXPECT_EQ(out.h, 7u);
    EXPECT_EQ(out.w, 5u);
    EXPECT_EQ(out.c, 3u);
    EXPECT_EQ(out.count, 105u);
    EXPECT_EQ(out.layout, 9u);

    // 4 * 4 * 8 is 128 elements: 256 bytes at two bytes each when the flag is true, 512 at four
    // bytes each when it is false.
    blobs["out"].setShape(1, 4, 4, 8);
    layer.countBytes(true);
    EXPECT_EQ(layer.bytes, 256u);
    layer.bytes = 0;
    layer.countBytes(false);
    EXPECT_EQ(layer.bytes, 512u);
}

// Replacing reports whether the tensor was found in that particular list, so asking for the input
// "a" among the outputs returns false.
TEST(LayerBase, ReplaceInputOutputAndConsumer) {
    zai::TensorMap blobs, weights;
    ProbeLayer layer(makeDesc("l", "Add", {"a", "a", "b"}), &blobs, &weights);
    zai::Tensor other;
    EXPECT_TRUE(layer.replaceInput(&blobs["a"], &other));
    EXPECT_EQ(layer.inputs[0], &other);
    EXPECT_EQ(layer.inputs[1], &blobs["a"]);  // first occurrence only
    EXPECT_FALSE(layer.replaceOutput(&blobs["a"], &other));
    EXPECT_TRUE(layer.replaceOutput(&blobs["b"], &other));

    ProbeLayer second(makeDesc("m", "Conv", {"x", "y"}), &blobs, &weights);
    // "a" was listed twice as an input and so has two consumer entries. replaceInput left them
    // alone, and replaceConsumer must change both.
    zai::replaceConsumer(&blobs["a"], &layer, &second);
    EXPECT_EQ(blobs["a"].consumers, (std::vector<zai::Layer*>{&second, &second}));
}

}  // namespace
