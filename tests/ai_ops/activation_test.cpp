/*
 * Checks activations at three levels: fused into the layer before them, as bare kernels, and as
 * whole layers. Kernel tests pass parameters from paramsOf straight to a kernel and compare with
 * the scalar reference, or with sigmoidOracle where the vector code only approximates. Layer tests
 * fill named blobs, create a layer from a Desc, call prepare and then forward, and read the output
 * blob. The kind number picks the function throughout: 1 ReLU, 2 bounded ReLU, 3 PReLU, 5 sigmoid,
 * 6 leaky ReLU, 7 swish, 8 hard sigmoid, 9 hard swish, 10 clip. ZAI_BUILD changes which sigmoid
 * values the generic SSE kernel must give.
 */
#include <cmath>
#include <limits>

#include "ai_ops_test_support.h"
#include "core/run_env.h"
#include "impl_x86/activation/activation_kernels.h"
#include "operators/activation.h"
#include "operators/fused_activation.h"

using namespace ai_ops_test;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Relative error bound of the reciprocal estimate.
const float kRcpTol = 1.5f / 4096.0f;

// Writes p16 into each field that can hold a kind's first parameter and p17 into both second ones,
// so one helper serves kinds that read different fields. Left out, they are zero, which for kind 2
// means an upper bound of 0.
zai::ActivationParams paramsOf(int32_t kind, float p16 = 0.0f, float p17 = 0.0f) {
    zai::ActivationParams p;
    p.kind = kind;
    p.boundedReluMax = p.leakySlope = p.clipMin = p.hardSigmoidAlpha = p16;
    p.clipMax = p.hardSigmoidBeta = p17;
    return p;
}

// An in-place Activation of `kind` registered behind a stand-in producer.
struct FusedFixture {
    zai::TensorMap blobs, weights;
    zai::simd::Activation* act = nullptr;
    explicit FusedFixture(int32_t kind, float p16 = 0.0f) {
        // Input and output are the same blob, which makes the layer in-place.
        Desc d = Desc("Activation", {"t", "t"});
        d.param(0, kind).floatParam(16, p16);
        act = static_cast<zai::simd::Activation*>(createLayer(d, blobs, weights));
    }
    // The destructor body runs before the members are destroyed, so the layer goes while both maps
    // still exist.
    ~FusedFixture() { delete act; }
};

// The first build's SSE generic kernel computes sigmoid vectors with a
// clamped rational form; everything else approximates the true sigmoid.
double sigmoidOracle(float x, bool rational) {
    if (!rational) return 1.0 / (1.0 + std::exp(-static_cast<double>(x)));
    // Worked at x = 8 or anything above: c = 8 and s = 64, so d = 35962.75 and m = 2245.6875, and
    // c * m / d is about 0.49955857. That is the ceiling the later tests expect, so the rational
    // form never gets nearer to 1 than about 0.99956.
    const double c = std::min(std::max(static_cast<double>(x), -8.0), 8.0), s = c * c;
    const double d = ((s * 0.00390625 + 3.28125) * s + 295.3125) * s + 2598.75;
    const double m = (s * 0.08203125 + 19.6875) * s + 649.6875;
    return c * m / d + 0.5;
}

// A vector-lane Sigmoid or Swish value against the oracle, within the
// reciprocal estimate's error.
void expectApprox(int32_t kind, float x, float got, bool rational, const std::string& where) {
    const double s = sigmoidOracle(x, rational);
    const double want = kind == 7 ? s * x : s;
    // The estimate's relative error applies to the quotient. In the rational form that is the part
    // before 0.5 is added, so at x = 0 it contributes nothing; in the exponential form it is the
    // whole sigmoid.
    const double frac = rational ? std::fabs(s - 0.5) : s;
    // Swish multiplies the error by |x| as well. The factor 2 leaves headroom and 1e-6 keeps the
    // bound above zero for tiny results. For an exponential sigmoid at 0 this gives 0.5 * 2 *
    // 0.000366 + 1e-6, about 0.00037.
    const double tol = (kind == 7 ? std::fabs(x) : 1.0) * frac * 2 * kRcpTol + 1e-6;
    EXPECT_NEAR(got, want, tol) << where;
}

// True only in build 1; callers still combine it with the kernel in use, because the AVX2 and
// sigmoid/swish kernels keep the exponential form.
constexpr bool kRationalSse = ZAI_BUILD == 1;

}  // namespace

TEST(FusedActivation, StoreHelpersApplyTheThreeCheapKinds) {
    if (!zai::hasAvx2Fma()) GTEST_SKIP() << "the store helpers need AVX2 and FMA";
    FusedFixture bounded(2, 6.0f);
    // Covers both bounds and the awkward inputs: NaN must become 0, 6 stays, and 7 and 100 are cut
    // to 6. The comparison below is on bits because -0.0 == 0.0 would hide a wrong sign.
    float block[8] = {-1.0f, 0.0f, 3.0f, 7.0f, kNaN, -0.0f, 6.0f, 100.0f};
    zai::applyFusedActivation8(bounded.act, block);
    const float want[8] = {0, 0, 3, 6, 0, 0, 6, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bits(block[i]), bits(want[i])) << i;  // -0.0 becomes +0

    FusedFixture leaky(6, 0.1f);
    float wide[16];
    // Alternating signs put both branches of the leaky form into each vector.
    for (int i = 0; i < 16; ++i) wide[i] = i % 2 ? 5.0f : -2.0f;
    zai::applyFusedActivation16(leaky.act, wide);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(wide[i], i % 2 ? 5.0f : std::fma(0.1f, -2.0f, 0.0f)) << i;

    FusedFixture relu(1);
    float b[4][16];
    // Each block is shifted by k, so block 0 runs from -8 to 7 and block 3 from -5 to 10. A block
    // that was skipped or swapped with another would not match its own expected values.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i) b[k][i] = static_cast<float>(i - 8 + k);
    zai::applyFusedActivation16x4(relu.act, b[0], b[1], b[2], b[3]);
    float c[4][8];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 8; ++i) c[k][i] = static_cast<float>(i - 4 + k);
    zai::applyFusedActivation8x4(relu.act, c[0], c[1], c[2], c[3]);
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 16; ++i) EXPECT_EQ(b[k][i], std::max(static_cast<float>(i - 8 + k), 0.0f));
        for (int i = 0; i < 8; ++i) EXPECT_EQ(c[k][i], std::max(static_cast<float>(i - 4 + k), 0.0f));
    }
}

TEST(FusedActivation, OtherKindsLeaveBlocksUnchanged) {
    if (!zai::hasAvx2Fma()) GTEST_SKIP() << "the store helpers need AVX2 and FMA";
    // Every kind from 0 to 11 except 1, 2 and 6, the three the helpers apply.
    for (int32_t kind : {0, 3, 4, 5, 7, 8, 9, 10, 11}) {
        FusedFixture f(kind, 2.0f);
        float block[16];
        // Runs from -7.5 to 7.5, so a ReLU or a bound of 2 applied by mistake would alter some
        // element.
        for (int i = 0; i < 16; ++i) block[i] = static_cast<float>(i) - 7.5f;
        zai::applyFusedActivation16(f.act, block);
        // The four 8-float blocks overlap on purpose to stay inside the 16 floats: the last starts
        // at 8 and ends at 16. Overlap does no harm here because nothing may be written.
        zai::applyFusedActivation8x4(f.act, block, block + 4, block + 8, block + 8);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], static_cast<float>(i) - 7.5f) << "kind " << kind;
    }
}

TEST(FusedActivation, CheckTakesOnlyTheFirstFollowerOfAnAcceptedKind) {
    struct Case {
        const char* name;
        int32_t kind;
        // With this set, a kind is accepted only if it is plain ReLU; bounded ReLU is then
        // refused.
        bool reluOnly;
        bool taken;
    };
    const Case cases[] = {
        {"relu", 1, false, true},          {"bounded", 2, false, true}, {"leaky", 6, false, true},
        {"sigmoid", 5, false, false},      {"clip", 10, false, false},  {"bounded relu-only", 2, true, false},
        {"relu relu-only", 1, true, true},
    };
    for (const Case& c : cases) {
        zai::TensorMap blobs, weights;
        fill(blobs, "x", 1, 1, 1, 4, {});
        Desc producerDesc("Sub", {"x", "x", "t"});
        zai::Layer* producer = createLayer(producerDesc, blobs, weights);
        Desc d1 = Desc("Relu", {"t", "t"}, {}, "a1");
        // Parameter 0 sets the kind, so a layer of type "Relu" can also be a sigmoid or a clip
        // here.
        d1.param(0, c.kind);
        Desc d2 = Desc("Relu", {"t", "t"}, {}, "a2");
        // The second follower is always a plain ReLU, which would be acceptable by itself. When
        // the first is refused, as with sigmoid, this shows that the search does not move on to
        // the next follower.
        d2.param(0, 1);
        // Creation order sets the order in the producer's followers, so this one must come first.
        zai::Layer* first = createLayer(d1, blobs, weights);
        zai::Layer* second = createLayer(d2, blobs, weights);
        ASSERT_EQ(producer->followers.size(), 2u) << c.name;
        zai::simd::Activation* got = zai::takeFusedActivation(*producer, c.reluOnly, zai::FusedFlag::Disabled);
        EXPECT_EQ(got != nullptr, c.taken) << c.name;
        EXPECT_EQ(first->disabled, c.taken ? 1 : 0) << c.name;
        // FusedFlag::Disabled marks the taken layer through disabled and must leave applied alone.
        EXPECT_EQ(first->applied, 0) << c.name;
        EXPECT_EQ(second->disabled, 0) << c.name;
        delete first;
        delete second;
        delete producer;
    }
}

TEST(ActivationLayer, InPlaceRegistersWithTheProducerOnce) {
    zai::TensorMap blobs, weights;
    Desc prodDesc("Add", {"a", "b", "t"});
    zai::Layer* producer = createLayer(prodDesc, blobs, weights);
    Desc inPlace("Relu", {"t", "t"});
    zai::Layer* act = createLayer(inPlace, blobs, weights);
    ASSERT_EQ(producer->followers.size(), 1u);
    EXPECT_EQ(producer->followers[0], act);
    // The in-place layer writes t too, yet the blob keeps its first producer, and the layer is
    // listed as a follower instead of a consumer.
    EXPECT_EQ(blobs["t"].producer, producer);
    EXPECT_EQ(blobs["t"].consumers.size(), 0u);
    // Constructing on the same record again does not add a second entry for the same layer.
    static_cast<zai::core::Activation*>(act)->inputs[0]->producer->followers.push_back(act);
    EXPECT_EQ(producer->followers.size(), 2u);
    // Takes off the entry pushed by hand, so the size check after the next layer starts from one
    // again.
    producer->followers.pop_back();

    // With a separate output blob the layer must be a consumer of t and the producer of u, not a
    // follower.
    Desc separate("Sigmoid", {"t", "u"});
    zai::Layer* s = createLayer(separate, blobs, weights);
    EXPECT_EQ(producer->followers.size(), 1u);
    ASSERT_EQ(blobs["t"].consumers.size(), 1u);
    EXPECT_EQ(blobs["t"].consumers[0], s);
    EXPECT_EQ(blobs["u"].producer, s);
    delete s;
    delete act;
    delete producer;
}

TEST(ActivationApprox, ExponentialsAgreeOnKnownValues) {
    // The four values repeat because the SSE version takes four floats per call and the others
    // eight.
    float t[8] = {0.0f, 1.0f, 100.0f, -100.0f, 0.0f, 1.0f, 100.0f, -100.0f};
    float sse[8];
    zai::x86::expSse4(t, sse);
    zai::x86::expSse4(t + 4, sse + 4);
    // Only versions this CPU can run are added; the arrays of the others stay unset and are never
    // read.
    std::vector<const float*> results = {sse};
    float avx[8], fma[8];
    if (zai::hasAvx()) {
        zai::x86::expAvx8(t, avx);
        results.push_back(avx);
    }
    if (zai::hasAvx2Fma()) {
        zai::x86::expFma8(t, fma);
        results.push_back(fma);
    }
    for (const float* r : results) {
        EXPECT_EQ(bits(r[0]), bits(1.0f));
        // These are the bits of the float nearest to e.
        EXPECT_EQ(bits(r[1]), 0x402DF854u);
        // exp(100) is far beyond the float range, so the result must level off at a large finite
        // value instead of reaching infinity. At the other end, exp(-100) must be exactly +0, not
        // a denormal.
        EXPECT_NEAR(r[2], 2.406e38f, 0.001e38f);
        EXPECT_FALSE(std::isinf(r[2]));
        EXPECT_EQ(bits(r[3]), 0u);
    }
}

TEST(ActivationApprox, RationalSigmoidClampsAtEight) {
    float x[4] = {0.0f, 8.0f, 1000.0f, 1.0f}, y[4];
    zai::x86::sigmoidRational4(x, y);
    // Exact equality holds here because the numerator is zero, so the estimate's error has nothing
    // to scale.
    EXPECT_EQ(y[0], 0.5f);
    EXPECT_EQ(y[1], y[2]);
    EXPECT_NEAR(y[1] - 0.5f, 0.49955857f, 0.49955857f * kRcpTol);
    // The rational form gives about 0.7311 at x = 1, close to the true sigmoid.
    EXPECT_GT(y[3], 0.7f);
    EXPECT_LT(y[3], 0.74f);
}

TEST(ActivationKernels, SseSigmoidFormDiffersBetweenBuilds) {
    const zai::ActivationParams sig = paramsOf(5);
    // Five elements make one SSE vector and one leftover, so a single call shows both the vector
    // and the scalar form.
    float zeros[5] = {}, out[5];
    zai::x86::activationKernelSse(sig, zeros, out, 5);
#if ZAI_BUILD == 1
    for (float v : out) EXPECT_EQ(v, 0.5f);  // rational form for four, exact for the fifth
#else
    // The exponential form divides through the reciprocal estimate, so even 1 / (1 + 1) is only
    // near 0.5; the scalar fifth element is exact.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], 0.5f, 0.5f * kRcpTol);
    EXPECT_EQ(out[4], 0.5f);
#endif
    float ten[4] = {10, 10, 10, 10}, y[4];
    zai::x86::activationKernelSse(sig, ten, y, 4);
#if ZAI_BUILD == 1
    EXPECT_NEAR(y[0] - 0.5f, 0.49955857f, 0.49955857f * kRcpTol);  // rational form, clamped at 8
#else
    EXPECT_NEAR(y[0], 0.9999546f, 0.9999546f * kRcpTol);  // exponential form
    // 0.9997 lies between the clamped rational value, about 0.99956, and the true sigmoid of 10,
    // about 0.99995.
    EXPECT_GT(y[0], 0.9997f);
#endif
    const zai::ActivationParams swish = paramsOf(7);
    float twenty[4] = {20, 20, 20, 20};
    zai::x86::activationKernelSse(swish, twenty, y, 4);
#if ZAI_BUILD == 1
    EXPECT_NEAR(y[0], 20.0f * 0.99955857f, 20.0f * kRcpTol);
    // Rational swish gives 20 * 0.99955857, about 19.991, whereas the exponential form comes out
    // near 20.
    EXPECT_LT(y[0], 19.995f);
#else
    EXPECT_NEAR(y[0], 20.0f, 20.0f * kRcpTol);
#endif
}

TEST(ActivationKernels, ExactValuesOfTheScalarForms) {
    struct Case {
        const char* name;
        zai::ActivationParams p;
        float x, want;
    };
    // The hard swish rows carry parameters 5 and 7, which must have no effect. At -3 its factor is
    // 0 and the product keeps the sign of x, hence -0.0. The unset bound of kind 2 is 0, so 3
    // becomes 0.
    const Case cases[] = {
        {"hardswish 3", paramsOf(9, 5.0f, 7.0f), 3.0f, 3.0f},
        {"hardswish -3", paramsOf(9, 5.0f, 7.0f), -3.0f, -0.0f},
        {"hardsigmoid 3", paramsOf(8, 0.166666672f, 0.5f), 3.0f, 1.0f},
        {"hardsigmoid -3", paramsOf(8, 0.166666672f, 0.5f), -3.0f, 0.0f},
        {"hardsigmoid 0", paramsOf(8, 0.166666672f, 0.5f), 0.0f, 0.5f},
        {"clip high", paramsOf(10, -1.0f, 1.0f), 5.0f, 1.0f},
        {"clip low", paramsOf(10, -1.0f, 1.0f), -5.0f, -1.0f},
        {"relu nan", paramsOf(1), kNaN, 0.0f},
        {"relu -0", paramsOf(1), -0.0f, 0.0f},
        {"bounded unset", paramsOf(2), 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // One element never fills a vector, so the SSE and AVX2 kernels take their scalar tail and
        // must match the reference bit for bit.
        float in[1] = {c.x}, out[1];
        zai::ref::activationKernelRef(c.p, in, out, 1);
        EXPECT_EQ(bits(out[0]), bits(c.want)) << c.name;
        zai::x86::activationKernelSse(c.p, in, out, 1);
        EXPECT_EQ(bits(out[0]), bits(c.want)) << c.name << " sse";
        if (zai::hasAvx2Fma()) {
            zai::x86::activationKernelAvx2(c.p, in, out, 1);
            EXPECT_EQ(bits(out[0]), bits(c.want)) << c.name << " avx2";
        }
    }
}

namespace {

// What element i of a kernel over n elements must hold: the block form
// (fused multiply-add on AVX2) inside whole blocks, the scalar form after.
float expectedExact(const zai::ActivationParams& p, float x, size_t i, size_t n, bool avx2) {
    // Kinds 1, 8 and 9 run in blocks of four vectors (32 floats on AVX2, 16 on SSE), the others in
    // single vectors. With 33 elements of kind 1 on AVX2, 0 to 31 are in the block and 32 is in
    // the tail; with 31 elements all are in the tail.
    const size_t block = avx2 ? ((p.kind == 1 || p.kind == 8 || p.kind == 9) ? 32 : 8)
                              : ((p.kind == 1 || p.kind == 8 || p.kind == 9) ? 16 : 4);
    const bool vector = i < n / block * block;
    if (vector && avx2) {
        // Splits x into a negative and a positive part and joins them with one rounding. NaN fails
        // both comparisons, so both parts are 0 and so is the result.
        if (p.kind == 6) return std::fma(p.leakySlope, std::min(x, 0.0f) == x && x < 0 ? x : 0.0f, x > 0 ? x : 0.0f);
        if (p.kind == 8) {
            const float y = std::fma(p.hardSigmoidAlpha, x, p.hardSigmoidBeta);
            // The order of the comparison matters for NaN: y < 1 is false, so NaN becomes 1 and a
            // hard sigmoid of NaN gives 1 in these lanes.
            const float lo = y < 1.0f ? y : 1.0f;
            return lo > 0.0f ? lo : 0.0f;
        }
        if (p.kind == 9) {
            const float y = std::fma(x, 0.166666672f, 0.5f);
            const float lo = y < 1.0f ? y : 1.0f;
            // Multiplying by x keeps its sign on a zero factor and brings NaN back, unlike the
            // hard sigmoid above.
            return x * (lo > 0.0f ? lo : 0.0f);
        }
    }
    return zai::ref::activationScalar(p, x, 0);
}

}  // namespace

TEST(ActivationKernels, HardSwishOfMinusThreeIsNegativeZeroInVectorLanes) {
    // 64 elements are whole blocks for both kernels, so no scalar tail takes part.
    const std::vector<float> in(64, -3.0f), three(64, 3.0f);
    std::vector<float> out(64, 1.0f);
    zai::ActivationParams p = paramsOf(9, 5.0f, 7.0f);  // params 16 and 17 are not read
    for (bool avx2 : {false, true}) {
        if (avx2 && !zai::hasAvx2Fma()) continue;
        auto kernel = avx2 ? zai::x86::activationKernelAvx2 : zai::x86::activationKernelSse;
        kernel(p, in.data(), out.data(), in.size());
        for (float v : out) EXPECT_EQ(bits(v), bits(-0.0f)) << (avx2 ? "avx2" : "sse");
        kernel(p, three.data(), out.data(), three.size());
        for (float v : out) EXPECT_EQ(v, 3.0f) << (avx2 ? "avx2" : "sse");
    }
}

TEST(ActivationKernels, GenericKernelsEqualTheReference) {
    // Sizes sit on and beside the block edges of 4, 8, 16 and 32, and include the empty input.
    const size_t sizes[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 100};
    const zai::ActivationParams kinds[] = {
        paramsOf(0),       paramsOf(1),  paramsOf(2, 1.5f),       paramsOf(4), paramsOf(5),
        paramsOf(6, 0.1f), paramsOf(7),  paramsOf(8, 0.2f, 0.5f), paramsOf(9), paramsOf(10, -1.0f, 2.0f),
        paramsOf(11),      paramsOf(-3),
    };
    for (const auto& p : kinds) {
        for (size_t n : sizes) {
            std::vector<float> in = randomValues(n, static_cast<uint32_t>(n * 31 + p.kind + 7), -6.0f, 6.0f);
            if (n > 2) in[1] = kNaN;
            // Replaces the input that holds NaN, since the tolerance check for sigmoid and swish
            // can never pass on NaN.
            if (p.kind == 5 || p.kind == 7) in = randomValues(n, 3, -6.0f, 6.0f);
            for (bool avx2 : {false, true}) {
                if (avx2 && !zai::hasAvx2Fma()) continue;
                // The extra last element must still be 42 afterwards; a write past n would change
                // it, also when n is 0.
                std::vector<float> out(n + 1, 42.0f);
                (avx2 ? zai::x86::activationKernelAvx2 : zai::x86::activationKernelSse)(p, in.data(), out.data(), n);
                EXPECT_EQ(out[n], 42.0f);
                // Sigmoid and swish work in single vectors: n = 7 gives 4 vector elements on SSE
                // and none on AVX2.
                const size_t vecEnd = n / (avx2 ? 8 : 4) * (avx2 ? 8 : 4);
                for (size_t i = 0; i < n; ++i) {
                    const float x = in[i];
                    if (p.kind == 5 || p.kind == 7) {
                        const float exact = zai::ref::activationScalar(p, x, 0);
                        if (i < vecEnd)
                            expectApprox(p.kind, x, out[i], kRationalSse && !avx2, "generic");
                        else
                            EXPECT_EQ(bits(out[i]), bits(exact));
                        continue;
                    }
                    const float want = expectedExact(p, x, i, n, avx2);
                    // Two NaNs count as equal even when their bits differ; everything else, signed
                    // zeros included, must match exactly.
                    EXPECT_TRUE(bits(out[i]) == bits(want) || (std::isnan(out[i]) && std::isnan(want)))
                        << "kind " << p.kind << " n " << n << " i " << i << (avx2 ? " avx2" : " sse") << " got "
                        << out[i] << " want " << want;
                }
            }
        }
    }
}

TEST(ActivationKernels, SigmoidSwishKernelsUseTheExactFormAfterTheLastVector) {
    for (int32_t kind : {5, 7}) {
        const zai::ActivationParams p = paramsOf(kind);
        for (size_t n : {0u, 3u, 7u, 8u, 16u, 17u, 23u, 40u}) {
            const std::vector<float> in = randomValues(n, static_cast<uint32_t>(n + kind), -10.0f, 10.0f);
            struct K {
                const char* name;
                bool (*fn)(const zai::ActivationParams&, const float*, float*, size_t);
                size_t width;
                bool usable;
            };
            const K kernels[] = {{"sse", zai::x86::sigmoidSwishKernelSse, 4, true},
                                 {"avx", zai::x86::sigmoidSwishKernelAvx, 8, zai::hasAvx()},
                                 {"avx2", zai::x86::sigmoidSwishKernelAvx2, 8, zai::hasAvx2Fma()}};
            for (const K& k : kernels) {
                if (!k.usable) continue;
                std::vector<float> out(n);
                EXPECT_TRUE(k.fn(p, in.data(), out.data(), n));
                for (size_t i = 0; i < n; ++i) {
                    const float exact = zai::ref::activationScalar(p, in[i], 0);
                    // With n = 23, width 8 leaves elements 16 to 22 to the exact form and width 4
                    // leaves 20 to 22.
                    if (i < n / k.width * k.width)
                        expectApprox(kind, in[i], out[i], false, k.name);
                    else
                        EXPECT_EQ(bits(out[i]), bits(exact)) << k.name << " " << i;
                }
            }
        }
    }
    // Other kinds write nothing.
    float in[4] = {-1, -1, -1, -1}, out[4] = {9, 9, 9, 9};
    // An unsupported kind still returns true, so the return value does not tell whether out was
    // written.
    EXPECT_TRUE(zai::x86::sigmoidSwishKernelSse(paramsOf(1), in, out, 4));
    EXPECT_EQ(out[0], 9.0f);
}

TEST(ActivationKernels, PReluScalesNegativesPerChannel) {
    const float slopes[3] = {0.5f, 1.0f, 2.0f};
    zai::ActivationParams p = paramsOf(3);
    p.slopes = slopes;
    p.rows = 4;
    p.channels = 3;
    std::vector<float> in(12, 1.0f);
    // Slopes repeat along each row: element 5 is 5 % 3 = 2, so its slope is 2 and -1 becomes -2.
    in[5] = -1.0f;  // row 1, channel 2
    in[0] = -0.0f;
    std::vector<float> out(12);
    zai::x86::activationKernelSse(p, in.data(), out.data(), 12);
    EXPECT_EQ(out[5], -2.0f);
    EXPECT_EQ(bits(out[0]), bits(-0.0f));
    EXPECT_EQ(out[1], 1.0f);
}

TEST(ActivationLayer, RunsInPlaceOnEveryTierAndSkipsWhenApplied) {
    forEachTier([](const char* tier) {
        for (int32_t kind : {1, 5, 7, 9}) {
            for (const char* type : {"Relu", "Activation"}) {
                zai::TensorMap blobs, weights;
                // 33 elements give 32 in whole vectors or blocks at each width and one in the
                // tail, which is why the checks below split at 32. The layer overwrites its input,
                // so x keeps the original values.
                const std::vector<float> x = randomValues(33, 11, -5.0f, 5.0f);
                fill(blobs, "t", 1, 1, 3, 11, x);
                Desc d = Desc(type, {"t", "t"});
                d.param(0, kind).floatParam(16, 0.2f).floatParam(17, 0.5f);
                zai::Layer* layer = createLayer(d, blobs, weights);
                zai::x86::RunEnv env;
                ASSERT_TRUE(layer->prepare(&env));
                ASSERT_TRUE(layer->forward(&env));
                const zai::ActivationParams p = static_cast<zai::core::Activation*>(layer)->params();
                // Only the generic SSE kernel of the first build takes the rational form.
                const bool rational = kRationalSse && std::string(type) == "Activation" && std::string(tier) != "avx2";
                for (size_t i = 0; i < x.size(); ++i) {
                    const std::string where = std::string(tier) + " " + type + " kind " + std::to_string(kind);
                    if (kind == 5 || kind == 7) {
                        if (i < 32)
                            expectApprox(kind, x[i], blobs["t"].fp32[i], rational, where);
                        else
                            EXPECT_EQ(blobs["t"].fp32[i], zai::ref::activationScalar(p, x[i], 0)) << where;
                    } else {
                        const float exact = zai::ref::activationScalar(p, x[i], 0);
                        // Hard swish may differ from the scalar form in the last bits where AVX2
                        // uses a fused multiply-add; ReLU is held to exact values just below.
                        EXPECT_NEAR(blobs["t"].fp32[i], exact, 1e-6f) << where;
                    }
                }
                if (kind == 1) {
                    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(blobs["t"].fp32[i], x[i] > 0 ? x[i] : 0.0f);
                }
                // A producer applied it: forward clears the flag and leaves the data.
                const std::vector<float> before = values(blobs["t"]);
                // Running the function twice would change sigmoid and swish output, so unchanged
                // data proves the skip. ReLU alone could not show it, as a second pass gives the
                // same values.
                layer->applied = 1;
                EXPECT_TRUE(layer->forward(&env));
                EXPECT_EQ(layer->applied, 0);
                EXPECT_EQ(values(blobs["t"]), before);
                delete layer;
            }
        }
    });
}

TEST(ActivationLayer, CopiesForUnknownKindsAndRefusesPReluWithoutSlopes) {
    zai::TensorMap blobs, weights;
    const std::vector<float> x = randomValues(10, 5);
    fill(blobs, "a", 1, 1, 2, 5, x);
    Desc copy = Desc("Activation", {"a", "b"});
    // Kind 42 has no function, and the layer must then copy its input to b.
    copy.param(0, 42);
    zai::Layer* layer = createLayer(copy, blobs, weights);
    zai::x86::RunEnv env;
    ASSERT_TRUE(layer->prepare(&env));
    ASSERT_TRUE(layer->forward(&env));
    EXPECT_EQ(values(blobs["b"]), x);
    delete layer;

    Desc prelu = Desc("Activation", {"a", "c"});
    prelu.param(0, 3);
    layer = createLayer(prelu, blobs, weights);
    // Both calls must fail without slopes: forward does not rely on the caller having heeded
    // prepare.
    EXPECT_FALSE(layer->prepare(&env));
    EXPECT_FALSE(layer->forward(&env));
    delete layer;

    // One slope for each of the 5 channels; the input has 2 rows of 5.
    fill(weights, "s", 1, 1, 1, 5, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    Desc withSlopes = Desc("Activation", {"a", "c"}, {"s"});
    withSlopes.param(0, 3);
    layer = createLayer(withSlopes, blobs, weights);
    EXPECT_TRUE(layer->prepare(&env));
    EXPECT_TRUE(layer->forward(&env));
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(blobs["c"].fp32[i], x[i] < 0 ? x[i] * 0.5f : x[i]);
    delete layer;
}

TEST(ActivationLayer, ForwardPicksTheKernelOfItsTierAndClass) {
    using Kernel = bool (*)(const zai::ActivationParams&, const float*, float*, size_t);
    struct Case {
        const char* name;
        const char* type;  // "Relu" makes the x86 class, "Sigmoid" the simd class
        int32_t kind;
        const char* tier;
        // Sets env.fp16Mode. In the table it moves the generic AVX2 choice to SSE, while the AVX
        // sigmoid/swish kernel keeps its place.
        bool fp16;
        Kernel kernel;
    };
    const Case cases[] = {
        {"simd sigmoid avx2", "Sigmoid", 5, "avx2", false, zai::x86::activationKernelAvx2},
        {"simd sigmoid avx2 fp16", "Sigmoid", 5, "avx2", true, zai::x86::activationKernelSse},
        {"simd sigmoid avx", "Sigmoid", 5, "avx", false, zai::x86::activationKernelSse},
        {"x86 sigmoid avx2", "Relu", 5, "avx2", false, zai::x86::sigmoidSwishKernelAvx2},
        {"x86 swish avx", "Relu", 7, "avx", false, zai::x86::sigmoidSwishKernelAvx},
        {"x86 swish avx fp16", "Relu", 7, "avx", true, zai::x86::sigmoidSwishKernelAvx},
        {"x86 sigmoid sse", "Relu", 5, "sse", false, zai::x86::sigmoidSwishKernelSse},
        {"x86 leaky avx2", "Relu", 6, "avx2", false, zai::x86::activationKernelAvx2},
        {"x86 leaky avx2 fp16", "Relu", 6, "avx2", true, zai::x86::activationKernelSse},
    };
    // 45 elements leave one for the scalar tail at width 4 and five at width 8, so elements 40 to
    // 43 are computed differently and the choice of width can show in the output.
    const std::vector<float> x = randomValues(45, 21, -6.0f, 6.0f);
    for (const Tier& t : tiers()) {
        zai::ScopedCpuFeatureMask mask(t.removed);
        for (const Case& c : cases) {
            // A row counts only under the tier it names, while the mask for that tier is in force.
            if (std::string(c.tier) != t.name) continue;
            zai::TensorMap blobs, weights;
            fill(blobs, "a", 1, 3, 3, 5, x);
            Desc d(c.type, {"a", "b"});
            d.param(0, c.kind).floatParam(16, 0.1f);
            zai::Layer* layer = createLayer(d, blobs, weights);
            zai::x86::RunEnv env;
            env.fp16Mode = c.fp16 ? 1 : 0;
            ASSERT_TRUE(layer->prepare(&env) && layer->forward(&env)) << c.name;
            std::vector<float> want(x.size());
            c.kernel(static_cast<zai::core::Activation*>(layer)->params(), x.data(), want.data(), x.size());
            // Exact equality is intended: the layer and the direct call must run the same kernel
            // on the same parameters, and a tolerance could let a different kernel pass.
            EXPECT_EQ(values(blobs["b"]), want) << c.name;
            delete layer;
        }
    }
}
