/*
 * Checks element-wise add, subtract, multiply and divide at two levels: kernels called directly
 * with raw arguments, and whole layers created through the registry. Both levels compare against a
 * scalar oracle that clamps each index to the operand's extent, which covers broadcasting and
 * repeating the last element alike. Add, subtract and multiply kernels must match it bit for bit,
 * apart from a fused leaky step, while division gets a relative tolerance because blocks use a
 * reciprocal estimate. The layer tests also cover which kernel the forward picks, when an
 * activation is absorbed, and what prepare and forward refuse.
 */
#include <cmath>
#include <limits>

#include "ai_ops_test_support.h"
#include "core/run_env.h"
#include "impl_x86/binary/binary_kernels.h"
#include "operators/activation.h"
#include "operators/binary_op.h"

using namespace ai_ops_test;

namespace {

// About 3.66e-4, the relative error bound of the x86 single-precision reciprocal estimate. It is
// multiplied by the size of the expected value before use.
const float kRcpTol = 1.5f / 4096.0f;

// The clamped-index oracle: a op b, then the fused activation, then the
// layer's ReLU when asked for.
float oracle(int32_t kind, float a, float b, const zai::FusedActivation& act, bool relu) {
    float r = kind == 0 ? a + b : kind == 1 ? a - b : kind == 2 ? a * b : a / b;
    // Only add and subtract take an activation. A multiply or divide kernel handed one must return
    // the plain result, and the comparison would catch it if it did not.
    if (kind <= 1) {
        // Kind 1 clips at zero, kind 2 clips to 0..boundedReluMax, and kind 6 scales the negative
        // part: with slope 0.1, r = -2 gives 0.1 * -2 + 0 = -0.2. The ternary form turns -0 into
        // +0, which matters because results are compared by bits.
        if (act.kind == 1)
            r = r > 0.0f ? r : 0.0f;
        else if (act.kind == 2)
            r = std::max(std::min(r, act.boundedReluMax), 0.0f);
        else if (act.kind == 6)
            r = act.leakySlope * std::min(r, 0.0f) + std::max(r, 0.0f);
        if (relu) r = r > 0.0f ? r : 0.0f;
    }
    return r;
}

struct Shapes {
    zai::BinaryExtent a, b;
};

// The output extent is the larger one on each axis, so {2, 6, C} with {2, 4, C} gives {2, 6, C}.
zai::BinaryExtent maxOf(const Shapes& s) {
    return {std::max(s.a.h, s.b.h), std::max(s.a.w, s.b.w), std::max(s.a.c, s.b.c)};
}

// Runs one kernel on seeded random operands and checks each output element against the oracle. The
// seeds come from the element counts, and for the first operand also from the kind, so a failing
// combination can be repeated exactly.
void expectKernel(bool (*kernel)(const zai::BinaryArgs&), const char* name, const Shapes& s, int32_t kind,
                  zai::FusedActivation act, bool fuseRelu, bool leakyFma) {
    const zai::BinaryExtent o = maxOf(s);
    const size_t na = static_cast<size_t>(s.a.h) * s.a.w * s.a.c, nb = static_cast<size_t>(s.b.h) * s.b.w * s.b.c;
    const size_t no = static_cast<size_t>(o.h) * o.w * o.c;
    std::vector<float> a = randomValues(na, static_cast<uint32_t>(na + kind)),
                       b = randomValues(nb, static_cast<uint32_t>(nb * 3 + 1));
    // Divisors are moved to 0.5 or above, so no quotient becomes infinite or loses the meaning of
    // a relative tolerance.
    if (kind == 3)
        for (float& v : b) v = std::fabs(v) + 0.5f;
    // One extra element holds 42 behind the output. If a kernel's last block ran past the end,
    // this value would change.
    std::vector<float> out(no + 1, 42.0f);
    zai::BinaryArgs x;
    x.kind = kind;
    x.fuseRelu = fuseRelu ? 1 : 0;
    x.act = act;
    x.a = a.data();
    x.b = b.data();
    x.out = out.data();
    x.ea = s.a;
    x.eb = s.b;
    x.eo = o;
    // The count is that of the first operand, which equals the output count only when the first
    // operand is not the broadcast one. Broadcast kernels have the three extents to work from.
    x.count = na;
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next
    // combination.
    ASSERT_TRUE(kernel(x)) << name;
    EXPECT_EQ(out[no], 42.0f) << name;
    for (int32_t h = 0; h < o.h; ++h)
        for (int32_t w = 0; w < o.w; ++w)
            for (int32_t c = 0; c < o.c; ++c) {
                // Clamping makes an extent of 1 repeat along its axis and a shorter extent repeat
                // its last entry. With width 4 against 6, output columns 4 and 5 both read column
                // 3.
                const float av =
                    a[(std::min(h, s.a.h - 1) * s.a.w + std::min(w, s.a.w - 1)) * s.a.c + std::min(c, s.a.c - 1)];
                const float bv =
                    b[(std::min(h, s.b.h - 1) * s.b.w + std::min(w, s.b.w - 1)) * s.b.c + std::min(c, s.b.c - 1)];
                const size_t i = (static_cast<size_t>(h) * o.w + w) * o.c + c;
                float want = oracle(kind, av, bv, act, fuseRelu);
                // Only the AVX2 kernels get this allowance, and only where the leaky activation
                // really applies, so a rounding difference anywhere else still fails.
                if (leakyFma && act.kind == 6 && kind <= 1) {
                    // The AVX2 store helper's single rounding; identical outside the blocks
                    // only when no rounding happens, so accept either form.
                    const float r = kind == 0 ? av + bv : av - bv;
                    const float fused = std::fma(act.leakySlope, std::min(r, 0.0f), std::max(r, 0.0f));
                    if (out[i] == fused) continue;
                }
                // Division is compared within the estimate's error. The other kinds must agree in
                // each bit, and the first mismatch ends the helper so that one broken kernel does
                // not flood the log.
                if (kind == 3)
                    EXPECT_NEAR(out[i], want, std::fabs(want) * kRcpTol) << name << " i " << i;
                else
                    ASSERT_EQ(bits(out[i]), bits(want)) << name << " kind " << kind << " i " << i;
            }
}

}  // namespace

TEST(BinaryKernels, EveryKernelEqualsTheOracle) {
    struct K {
        const char* name;
        bool (*fn)(const zai::BinaryArgs&);
        int pattern;  // 0 same, 1 pixel, 2 channel, 3 other
        // The channel count must be a multiple of this for the kernel to be called. A block of 12
        // leaves only 12 and 24 from the channel list below.
        int32_t block;
        bool avx2;
    };
    const K kernels[] = {
        {"same avx2", zai::x86::binaryKernelSameShapeAvx2, 0, 8, true},
        {"same sse12", zai::x86::binaryKernelSameShapeSse12, 0, 1, false},
        {"same sse8", zai::x86::binaryKernelSameShapeSse8, 0, 1, false},
        {"same sse", zai::x86::binaryKernelSameShapeSse, 0, 1, false},
        {"pixel avx2", zai::x86::binaryKernelPixelBroadcastAvx2, 1, 8, true},
        {"pixel sse12", zai::x86::binaryKernelPixelBroadcastSse12, 1, 12, false},
        {"pixel sse8", zai::x86::binaryKernelPixelBroadcastSse8, 1, 8, false},
        {"pixel sse", zai::x86::binaryKernelPixelBroadcastSse, 1, 1, false},
        {"channel avx2", zai::x86::binaryKernelChannelBroadcastAvx2, 2, 8, true},
        {"channel sse12", zai::x86::binaryKernelChannelBroadcastSse12, 2, 12, false},
        {"channel sse8", zai::x86::binaryKernelChannelBroadcastSse8, 2, 8, false},
        {"channel sse", zai::x86::binaryKernelChannelBroadcastSse, 2, 1, false},
        {"generic", zai::x86::binaryKernelGeneric, 3, 1, false},
    };
    // The fields are kind, upper bound and leaky slope: no activation, ReLU, ReLU bounded at 1,
    // and leaky ReLU with slope 0.1.
    const zai::FusedActivation acts[] = {{0, 0, 0}, {1, 0, 0}, {2, 1.0f, 0}, {6, 0, 0.1f}};
    for (const K& k : kernels) {
        // The direct calls bypass the layer's own choice of kernel, so the test has to check for
        // the instructions itself before running AVX2 code.
        if (k.avx2 && !zai::hasAvx2Fma()) continue;
        for (int32_t C : {1, 3, 5, 8, 12, 16, 24, 40}) {
            if (C % k.block != 0) continue;
            std::vector<Shapes> shapes;
            if (k.pattern == 0) shapes = {{{3, 5, C}, {3, 5, C}}, {{1, 7, C}, {1, 7, C}}};
            // The single pixel appears once as the second operand and once as the first, since a
            // kernel that swapped its operands would still pass with one order for add and
            // multiply but not for division.
            if (k.pattern == 1) shapes = {{{3, 5, C}, {1, 1, C}}, {{1, 1, C}, {4, 3, C}}};
            if (k.pattern == 2) shapes = {{{3, 5, C}, {3, 5, 1}}, {{2, 2, 1}, {2, 2, C}}};
            // These shapes fit neither broadcast pattern: a single column, a shorter width that
            // repeats its last column, and a single value spread over all three axes.
            if (k.pattern == 3) shapes = {{{4, 4, C}, {4, 1, C}}, {{2, 6, C}, {2, 4, C}}, {{1, 1, 1}, {3, 2, C}}};
            for (const Shapes& s : shapes)
                for (int32_t kind = 0; kind < 4; ++kind) {
                    if (k.pattern == 1 && kind == 1) continue;  // the forward sends Sub elsewhere
                    for (const auto& act : acts)
                        for (bool relu : {false, true}) {
                            // Only the same-shape kernels are tested with the layer's own ReLU
                            // flag. For the other patterns the flag stays off, so both turns of
                            // the relu loop run the same check.
                            const bool readsRelu = k.pattern == 0;
                            expectKernel(k.fn, k.name, s, kind, act, relu && readsRelu, k.avx2);
                        }
                }
        }
    }
}

// Pins down where the estimate is used. With 35 elements the last one lies outside any block of an
// even size, so it is divided singly and must be exact, while element 0 lies in a block and may be
// off by the tolerance.
TEST(BinaryKernels, DivisionInBlocksUsesTheReciprocalEstimate) {
    std::vector<float> a(35, 1.0f), b(35, 3.0f), out(35);
    zai::BinaryArgs x;
    x.kind = 3;
    x.a = a.data();
    x.b = b.data();
    x.out = out.data();
    x.count = 35;
    x.ea = x.eb = x.eo = {1, 5, 7};
    zai::x86::binaryKernelSameShapeSse(x);
    EXPECT_NEAR(out[0], 1.0f / 3.0f, kRcpTol / 3.0f);
    EXPECT_EQ(out[34], 1.0f / 3.0f);  // one at a time: the exact quotient
    // The estimate of 1/0 is infinity, so 0 * inf gives NaN and 1 * inf gives infinity, the same
    // as true division. A refinement step on the estimate would turn the second result into NaN as
    // well.
    a[0] = 0.0f;
    b[0] = 0.0f;
    b[1] = 0.0f;
    zai::x86::binaryKernelSameShapeSse(x);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_TRUE(std::isinf(out[1]));
}

// With the default quantisation fields 200 + 100 = 300 is clamped to 255 and 1 + 2 stays 3.
TEST(BinaryKernels, U8AddSaturatesAndRoundsHalfAway) {
    uint8_t a[3] = {200, 1, 10}, b[3] = {100, 2, 0}, out[3];
    zai::BinaryU8Args q;
    q.a = a;
    q.b = b;
    q.out = out;
    q.count = 3;
    ASSERT_TRUE(zai::ref::binaryKernelAddU8Ref(q));
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 3);
    // Rounding half to even would give 2 here, so this input tells the two rounding rules apart.
    q.so = 4.0f;  // 10 / 4 = 2.5 rounds to 3
    ASSERT_TRUE(zai::ref::binaryKernelAddU8Ref(q));
    EXPECT_EQ(out[2], 3);
    // The u8 reference kernel computes addition only and reports a multiply by returning false.
    q.kind = 2;
    EXPECT_FALSE(zai::ref::binaryKernelAddU8Ref(q));
}

namespace {

// Owns the tensor maps and the layers built on them. Inputs "a" and "b" get fixed random values at
// construction, and a test may overwrite them before the forward.
struct BinaryNet {
    zai::TensorMap blobs, weights;
    zai::Layer* layer = nullptr;
    zai::Layer* follower = nullptr;
    BinaryNet(const char* type, int32_t kind, std::vector<uint32_t> sa, std::vector<uint32_t> sb,
              int32_t fuseRelu = 0) {
        fill(blobs, "a", sa[0], sa[1], sa[2], sa[3], randomValues(sa[0] * sa[1] * sa[2] * sa[3], 5));
        fill(blobs, "b", sb[0], sb[1], sb[2], sb[3], randomValues(sb[0] * sb[1] * sb[2] * sb[3], 6));
        Desc d(type, {"a", "b", "out"});
        d.param(0, kind).param(1, fuseRelu);
        layer = createLayer(d, blobs, weights);
    }
    // Adds an activation that reads and writes "out" in place, the form the Add layer can absorb.
    // The tests call it before prepare, so the follower already exists when the layer is set up
    // and run.
    void addFollower(int32_t kind, float p16 = 0.0f) {
        Desc d("Relu", {"out", "out"}, {}, "act");
        d.param(0, kind).floatParam(16, p16);
        follower = createLayer(d, blobs, weights);
    }
    // Layers keep pointers to tensors in the maps. This body runs before the members are
    // destroyed, so the layers go first. Without a follower the first delete acts on null and does
    // nothing.
    ~BinaryNet() {
        delete follower;
        delete layer;
    }
};

}  // namespace

TEST(BinaryOpLayer, KindFromTypeAndConstantOperands) {
    zai::TensorMap blobs, weights;
    fill(blobs, "a", 1, 2, 2, 3, {});
    fill(weights, "k", 1, 1, 1, 3, {1, 2, 3});
    Desc mul("Mul", {"a", "out"}, {"k"});
    // Slot 0 says add, yet the expected kind is 2: for "Mul" the type name decides and the slot is
    // ignored.
    mul.param(0, 0);
    zai::Layer* layer = createLayer(mul, blobs, weights);
    auto* op = static_cast<zai::core::BinaryOp*>(layer);
    EXPECT_EQ(op->kind, 2);
    ASSERT_EQ(op->inputs.size(), 2u);
    // A constant operand is appended after the blob inputs and refers to the tensor in the weights
    // map itself, not to a copy.
    EXPECT_EQ(op->inputs[1], &weights["k"]);
    delete layer;
    Desc div("BinaryOp", {"a", "a", "out"});
    // The generic type has no operation in its name, so here slot 0 decides.
    div.param(0, 3);
    layer = createLayer(div, blobs, weights);
    EXPECT_EQ(static_cast<zai::core::BinaryOp*>(layer)->kind, 3);
    delete layer;
}

// Runs a shape for each broadcast pattern through prepare and forward on each tier. Only the
// result is compared, so a different choice of kernel passes as long as its values agree.
TEST(BinaryOpLayer, ForwardPicksThePatternOnEveryTier) {
    struct Case {
        const char* name;
        const char* type;
        int32_t kind;
        std::vector<uint32_t> a, b;
    };
    const Case cases[] = {
        {"same 40", "Add", 0, {1, 3, 3, 40}, {1, 3, 3, 40}},
        {"same 12 div", "BinaryOp", 3, {1, 3, 3, 12}, {1, 3, 3, 12}},
        {"same 6 mul", "Mul", 2, {1, 2, 5, 6}, {1, 2, 5, 6}},
        {"pixel b", "Mul", 2, {1, 4, 4, 8}, {1, 1, 1, 8}},
        {"pixel a div", "BinaryOp", 3, {1, 1, 1, 8}, {1, 4, 4, 8}},
        {"pixel sub", "Sub", 1, {1, 4, 4, 8}, {1, 1, 1, 8}},
        {"channel sub", "Sub", 1, {1, 4, 4, 1}, {1, 4, 4, 8}},
        {"column", "Add", 0, {1, 4, 4, 8}, {1, 4, 1, 8}},
        {"repeat last", "Add", 0, {1, 2, 6, 3}, {1, 2, 4, 3}},
    };
    forEachTier([&](const char* tier) {
        for (const Case& c : cases) {
            BinaryNet net(c.type, c.kind, c.a, c.b);
            zai::x86::RunEnv env;
            ASSERT_TRUE(net.layer->prepare(&env)) << c.name;
            ASSERT_TRUE(net.layer->forward(&env)) << c.name << " " << tier;
            const zai::Tensor& a = net.blobs["a"];
            const zai::Tensor& b = net.blobs["b"];
            const zai::Tensor& o = net.blobs["out"];
            for (uint32_t h = 0; h < o.h; ++h)
                for (uint32_t w = 0; w < o.w; ++w)
                    for (uint32_t ch = 0; ch < o.c; ++ch) {
                        // Applies the same clamped lookup as the kernel tests. In "repeat last",
                        // output columns 4 and 5 read column 3 of the second operand.
                        auto at = [&](const zai::Tensor& t) {
                            return t.fp32[(std::min(h, t.h - 1) * t.w + std::min(w, t.w - 1)) * t.c +
                                          std::min(ch, t.c - 1)];
                        };
                        const float want = oracle(c.kind, at(a), at(b), {}, false);
                        const float got = o.fp32[(h * o.w + w) * o.c + ch];
                        // The tolerance is relative for each kind, since one table mixes division
                        // with the exact operations.
                        EXPECT_NEAR(got, want, std::fabs(want) * kRcpTol) << c.name << " " << tier;
                    }
        }
    });
}

TEST(BinaryOpLayer, AddTakesOverAnInPlaceCheapActivation) {
    forEachTier([](const char* tier) {
        // 35 elements give whole blocks plus a tail and 7 are fewer than one 16-element block, so
        // both the vector and the single-element code must apply the activation.
        for (int32_t n : {35, 7}) {
            BinaryNet net("Add", 0, {1, 1, 1, static_cast<uint32_t>(n)}, {1, 1, 1, static_cast<uint32_t>(n)});
            net.addFollower(6, 0.1f);
            for (int i = 0; i < n; ++i) {
                net.blobs["a"].fp32[i] = -1.0f;
                net.blobs["b"].fp32[i] = -1.0f;
            }
            zai::x86::RunEnv env;
            ASSERT_TRUE(net.layer->prepare(&env));
            ASSERT_TRUE(net.layer->forward(&env));
            // Only the Add is run, never the follower, so a slope in the output can only come from
            // the Add. The applied mark records that the activation's work has been done.
            EXPECT_EQ(net.follower->applied, 1) << tier;
            // -1 + -1 = -2, and -2 * 0.1 = -0.2. The small tolerance admits both the fused and the
            // two-step rounding.
            for (int i = 0; i < n; ++i) EXPECT_NEAR(net.blobs["out"].fp32[i], -0.2f, 1e-7f) << tier << " " << i;
        }
        // Mul never fuses; Sigmoid is not a cheap kind.
        BinaryNet mul("Mul", 2, {1, 1, 1, 16}, {1, 1, 1, 16});
        mul.addFollower(1);
        zai::x86::RunEnv env;
        ASSERT_TRUE(mul.layer->prepare(&env) && mul.layer->forward(&env));
        EXPECT_EQ(mul.follower->applied, 0) << tier;
        BinaryNet sig("Add", 0, {1, 1, 1, 16}, {1, 1, 1, 16});
        sig.addFollower(5);
        ASSERT_TRUE(sig.layer->prepare(&env) && sig.layer->forward(&env));
        EXPECT_EQ(sig.follower->applied, 0) << tier;
    });
}

// Shows that the ReLU flag has no effect in the x86 pixel broadcast: the same flag must leave
// negative sums there and remove them from a same-shape result.
TEST(BinaryOpLayer, FuseReluInSameShapeKernelsOnly) {
    forEachTier([](const char* tier) {
        BinaryNet same("Add", 0, {1, 1, 5, 7}, {1, 1, 5, 7}, 1);
        BinaryNet pixel("Add", 0, {1, 4, 4, 8}, {1, 1, 1, 8}, 1);
        zai::x86::RunEnv env;
        ASSERT_TRUE(same.layer->prepare(&env) && same.layer->forward(&env));
        ASSERT_TRUE(pixel.layer->prepare(&env) && pixel.layer->forward(&env));
        for (float v : values(same.blobs["out"])) EXPECT_GE(v, 0.0f) << tier;
        bool negative = false;
        for (float v : values(pixel.blobs["out"])) negative = negative || v < 0.0f;
        EXPECT_TRUE(negative) << tier;
        // The reference broadcast kernel applies it for Add.
        env.fp16Mode = 1;
        // The layer is run again without another prepare, so the changed mode has to be read by
        // the forward itself.
        ASSERT_TRUE(pixel.layer->forward(&env));
        for (float v : values(pixel.blobs["out"])) EXPECT_GE(v, 0.0f) << tier;
    });
}

// Lists the shape rules: batches must be equal, a batch above 1 is accepted only for equal shapes,
// no extent may be zero, and differing channel counts need one of them to be 1.
TEST(BinaryOpLayer, RefusesWhatNoKernelComputes) {
    struct Case {
        const char* name;
        std::vector<uint32_t> a, b;
        bool ok;
    };
    const Case cases[] = {
        {"batch mismatch", {2, 2, 2, 4}, {1, 2, 2, 4}, false},
        {"broadcast batch 2", {2, 2, 2, 4}, {2, 1, 1, 4}, false},
        {"same shape batch 2", {2, 2, 2, 4}, {2, 2, 2, 4}, true},
        {"zero size", {1, 0, 2, 4}, {1, 0, 2, 4}, false},
        {"channels 4 and 8", {1, 2, 2, 4}, {1, 2, 2, 8}, false},
        {"channels 1 and 8", {1, 2, 2, 1}, {1, 2, 2, 8}, true},
    };
    zai::x86::RunEnv env;
    for (const Case& c : cases) {
        BinaryNet net("Add", 0, c.a, c.b);
        EXPECT_EQ(net.layer->prepare(&env), c.ok) << c.name;
    }
    zai::TensorMap blobs, weights;
    fill(blobs, "a", 1, 2, 2, 4, {});
    // The only blob before the output is "a", so there is no second operand. Forward must refuse
    // on its own too, because it is called here after a failed prepare.
    Desc lone("Add", {"a", "out"});
    zai::Layer* layer = createLayer(lone, blobs, weights);
    EXPECT_FALSE(layer->prepare(&env));
    EXPECT_FALSE(layer->forward(&env));
    delete layer;
    // An unknown kind writes nothing.
    BinaryNet bad("BinaryOp", 7, {1, 1, 1, 8}, {1, 1, 1, 8});
    // Prepare looks at shapes and lets kind 7 through, so the refusal has to come from forward.
    // The 9 written beforehand shows that the output was left alone.
    EXPECT_TRUE(bad.layer->prepare(&env));
    bad.blobs["out"].fp32Data(0)[0] = 9.0f;
    EXPECT_FALSE(bad.layer->forward(&env));
    EXPECT_EQ(bad.blobs["out"].fp32[0], 9.0f);
}

TEST(BinaryOpLayer, U8PathChecksEveryQuantisationEntry) {
    zai::TensorMap blobs, weights;
    fill(blobs, "a", 1, 1, 1, 2, {});
    fill(blobs, "b", 1, 1, 1, 2, {});
    Desc d("Add", {"a", "b", "out"});
    zai::Layer* layer = createLayer(d, blobs, weights);
    zai::x86::RunEnv env;
    ASSERT_TRUE(layer->prepare(&env));
    // Set after prepare, this switches the next forward to the u8 path, which needs the
    // quantisation lists filled in below.
    layer->dataMode = 2;
    zai::Tensor scales[3], zeros[3];
    int32_t zeroPoints[3] = {0, 0, 0};
    for (auto& t : scales) {
        t.setShape(1, 1, 1, 1);
        t.fp32Data(0)[0] = 1.0f;
    }
    for (int i = 0; i < 3; ++i) {
        zeros[i].setShape(1, 1, 1, 1);
        // The tensor points at an int in the local array, and the borrowed flag marks that storage
        // as not its own.
        zeros[i].i32 = &zeroPoints[i];
        zeros[i].borrowed[zai::kDataI32] = 1;
    }
    // List 0 holds the input scales, 1 the output scale, 3 the input zero points and 4 the output
    // zero point. They are filled step by step so that each forward meets a different gap.
    layer->quantLists[4] = {&zeros[2]};
    EXPECT_FALSE(layer->forward(&env));  // input scales missing
    layer->quantLists[0] = {&scales[0], &scales[1]};
    layer->quantLists[1] = {&scales[2]};
    layer->quantLists[3] = {&zeros[0]};
    EXPECT_FALSE(layer->forward(&env));  // second input's zero point missing
    layer->quantLists[3] = {&zeros[0], &zeros[1]};
    blobs["a"].u8Data(0);
    uint8_t* qa = blobs["a"].u8;
    ASSERT_NE(qa, nullptr);
    blobs["b"].u8Data(0);
    qa[0] = 200;
    blobs["b"].u8[0] = 100;
    EXPECT_TRUE(layer->forward(&env));
    // With scales of 1 and zero points of 0 the sum 300 is clamped to 255.
    EXPECT_EQ(blobs["out"].u8[0], 255);
    delete layer;
}

// Division shows which same-shape kernel ran: elements inside whole blocks
// go through the reciprocal estimate, the rest are exact quotients.
TEST(BinaryOpLayer, SameShapeKernelWidthFollowsTierAndChannels) {
    struct Case {
        const char* name;
        const char* tier;
        uint32_t w, c;
        // Whole blocks times block size: 2 * 20 = 40 elements in 16-element blocks give 32, and 3
        // * 12 = 36 elements do not fill one 48-element block, which gives 0.
        size_t blocked;  // leading elements inside whole blocks
    };
    const Case cases[] = {
        {"avx2 C 40", "avx2", 1, 40, 32},  // AVX2, 32-element blocks
        {"avx2 C 12", "avx2", 3, 12, 0},   // 12 is no multiple of 8: SSE 48-element blocks
        {"sse C 40", "sse", 1, 40, 32},    // SSE 8-vector kernel
        {"sse C 24", "sse", 2, 24, 48},    // SSE 12-vector kernel
        {"sse C 20", "sse", 2, 20, 32},    // SSE 4-vector kernel, 16-element blocks
        {"sse C 6", "sse", 3, 6, 16},
    };
    for (const Tier& t : tiers()) {
        zai::ScopedCpuFeatureMask mask(t.removed);
        for (const Case& c : cases) {
            // A case runs only on the tier it names, and tiers without a case pass through with
            // nothing to check.
            if (std::string(c.tier) != t.name) continue;
            BinaryNet net("BinaryOp", 3, {1, 1, c.w, c.c}, {1, 1, c.w, c.c});
            const size_t n = static_cast<size_t>(c.w) * c.c;
            for (size_t i = 0; i < n; ++i) {
                net.blobs["a"].fp32[i] = 1.0f + static_cast<float>(i);
                // Divisors start at 3 and grow, so none is zero, and the uneven step gives many
                // quotients that an estimate is unlikely to hit exactly.
                net.blobs["b"].fp32[i] = 3.0f + 0.37f * static_cast<float>(i);
            }
            zai::x86::RunEnv env;
            ASSERT_TRUE(net.layer->prepare(&env) && net.layer->forward(&env)) << c.name;
            size_t approximate = 0;
            for (size_t i = 0; i < n; ++i) {
                const float exact = net.blobs["a"].fp32[i] / net.blobs["b"].fp32[i];
                const float got = net.blobs["out"].fp32[i];
                if (i >= c.blocked) {
                    EXPECT_EQ(got, exact) << c.name << " i " << i;
                } else {
                    // An estimate can happen to equal the exact quotient, so mismatches are
                    // counted, and one is enough to show that a block was used.
                    approximate += got != exact;
                }
                EXPECT_NEAR(got, exact, std::fabs(exact) * kRcpTol) << c.name;
            }
            if (c.blocked > 0) {
                EXPECT_GT(approximate, 0u) << c.name;
            }
        }
    }
}
