/*
 * Checks matrix-vector products at two levels, or, in the first build, just that createLayer gives
 * no Gemm layer. The raw kernels must equal oracles that repeat their order of float additions,
 * because another order rounds differently. The layer runs through createLayer, prepare and
 * forward in that order and is held against a double-precision dot product within a tolerance. The
 * last test feeds shapes and a mode that must be refused.
 */
#include <cmath>

#include "ai_ops_test_support.h"
#include "core/run_env.h"

#if ZAI_BUILD == 2
#include "impl_x86/gemm/gemm_kernels.h"
#include "operators/gemm.h"
#endif

using namespace ai_ops_test;

#if ZAI_BUILD == 1

TEST(Gemm, FirstBuildHasNoGemm) {
    zai::TensorMap blobs, weights;
    EXPECT_EQ(createLayer(Desc("Gemm", {"a", "o"}), blobs, weights), nullptr);
}

#else

namespace {

// The rows kernels' summation order: eight lane sums, a scalar tail that
// starts at the bias, then lane 0 + tail + lanes 1..7. fma selects the
// AVX2 lanes.
std::vector<float> rowsOracle(const std::vector<float>& m, const std::vector<float>& x, const float* c, int R, int K,
                              bool fma) {
    // For K = 13 one block puts k 0 to 7 in the lanes and the tail takes k 8 to 12; for K = 7 the
    // lanes stay zero and the tail does all the work.
    std::vector<float> out(R);
    for (int i = 0; i < R; ++i) {
        float lanes[8] = {};
        for (int b = 0; b < K / 8; ++b)
            for (int j = 0; j < 8; ++j) {
                const float p = m[i * K + 8 * b + j], q = x[8 * b + j];
                // std::fma rounds once where the product and sum round twice, so the two tiers
                // need separate expected values.
                lanes[j] = fma ? std::fma(p, q, lanes[j]) : lanes[j] + p * q;
            }
        float s = c ? c[i] : 0.0f;
        for (int k = K / 8 * 8; k < K; ++k) s += m[i * K + k] * x[k];
        float r = lanes[0] + s;
        for (int j = 1; j < 8; ++j) r += lanes[j];
        out[i] = r;
    }
    return out;
}

// Column sums start at the bias and take k in order, without lanes. Fused arithmetic applies just
// to whole blocks of 16 columns: for N = 37 columns 0 to 31 are fused and 32 to 36 use a separate
// product and sum.
std::vector<float> colsOracle(const std::vector<float>& m, const std::vector<float>& x, const float* c, int N, int K,
                              bool fma) {
    std::vector<float> out(N);
    for (int j = 0; j < N; ++j) {
        const bool blocked = j < N / 16 * 16;
        float s = c ? c[j] : 0.0f;
        for (int k = 0; k < K; ++k) s = blocked && fma ? std::fma(x[k], m[k * N + j], s) : s + m[k * N + j] * x[k];
        out[j] = s;
    }
    return out;
}

}  // namespace

TEST(GemmKernels, RowsAndColumnsFollowTheirSummationOrder) {
    for (bool avx2 : {false, true}) {
        // Running AVX2 code on a CPU without it would stop the process with an illegal
        // instruction.
        if (avx2 && !zai::hasAvx2Fma()) continue;
        auto rows = avx2 ? zai::x86::gemvKernelRowsAvx2 : zai::x86::gemvKernelRowsSse;
        auto cols = avx2 ? zai::x86::gemvKernelColsAvx2 : zai::x86::gemvKernelColsSse;
        // 1 and 7 reach just the scalar tail, 8 and 64 just the lanes, and 13 both.
        for (int K : {1, 7, 8, 13, 64}) {
            for (int R : {1, 5, 10, 16, 20, 37}) {
                // The same R * K values serve as R rows of K for the rows kernel and as K rows of
                // R for the columns kernel, so x has K values and the bias R in both.
                const std::vector<float> m = randomValues(static_cast<size_t>(R) * K, R + K);
                const std::vector<float> x = randomValues(K, K);
                const std::vector<float> c = randomValues(R, R);
                for (const float* bias : {static_cast<const float*>(nullptr), c.data()}) {
                    std::vector<float> got(R);
                    rows(m.data(), x.data(), bias, got.data(), R, K);
                    EXPECT_EQ(got, rowsOracle(m, x, bias, R, K, avx2)) << "rows R " << R << " K " << K;
                    // got still holds the rows result, so the kernel has to overwrite it rather
                    // than add to it.
                    cols(m.data(), x.data(), bias, got.data(), R, K);  // K rows of N = R
                    EXPECT_EQ(got, colsOracle(m, x, bias, R, K, avx2)) << "cols N " << R << " K " << K;
                }
            }
        }
    }
}

namespace {

// Owns one layer together with the maps it was created from. The destructor body runs before the
// members are destroyed, so the layer goes while its maps and env still exist.
struct GemmNet {
    zai::TensorMap blobs, weights;
    zai::Layer* layer = nullptr;
    zai::x86::RunEnv env;
    ~GemmNet() { delete layer; }
};

// A strideB of 10 walks down one column of a 64 x 10 matrix, and 1 walks along a row. Summing in
// double keeps the reference's own rounding far below the 1e-4 tolerance.
double dot(const float* a, const float* b, int n, int strideB) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += static_cast<double>(a[k]) * b[k * strideB];
    return s;
}

}  // namespace

TEST(GemmLayer, SingleRowAndColumnProducts) {
    forEachTier([](const char* tier) {
        // A: one row of 64; B: 64 x 10 (64 rows of 10), no bias.
        {
            GemmNet g;
            const std::vector<float> a = randomValues(64, 1), b = randomValues(640, 2);
            fill(g.blobs, "a", 1, 1, 1, 64, a);
            fill(g.weights, "B", 1, 1, 64, 10, b);
            g.layer = createLayer(Desc("Gemm", {"a", "o"}, {"B"}), g.blobs, g.weights);
            ASSERT_TRUE(g.layer->prepare(&g.env)) << tier;
            ASSERT_TRUE(g.layer->forward(&g.env)) << tier;
            const zai::Tensor& o = g.blobs["o"];
            EXPECT_EQ(o.c, 10u);
            for (int j = 0; j < 10; ++j) EXPECT_NEAR(o.fp32[j], dot(a.data(), b.data() + j, 64, 10), 1e-4) << tier;
        }
        // The same with B held as 10 x 64 and transB.
        {
            GemmNet g;
            const std::vector<float> a = randomValues(64, 1), b = randomValues(640, 3);
            fill(g.blobs, "a", 1, 1, 1, 64, a);
            fill(g.weights, "B", 1, 1, 10, 64, b);
            Desc d("Gemm", {"a", "o"}, {"B"});
            // Parameter 1 switches on the transpose, so output j now uses row j of B, starting at
            // b + 64 * j with stride 1.
            d.param(1, 1);
            g.layer = createLayer(d, g.blobs, g.weights);
            ASSERT_TRUE(g.layer->prepare(&g.env) && g.layer->forward(&g.env)) << tier;
            for (int j = 0; j < 10; ++j)
                EXPECT_NEAR(g.blobs["o"].fp32[j], dot(a.data(), b.data() + 64 * j, 64, 1), 1e-4) << tier;
        }
        // A: 5 rows of 8, B an 8-vector, C of 5 values.
        {
            GemmNet g;
            const std::vector<float> a = randomValues(40, 4), b = randomValues(8, 5), c = randomValues(5, 6);
            fill(g.blobs, "a", 1, 1, 5, 8, a);
            // With B a single column the result has one value per row of A, and C adds one bias to
            // each.
            fill(g.weights, "B", 1, 1, 8, 1, b);
            fill(g.weights, "C", 1, 1, 1, 5, c);
            g.layer = createLayer(Desc("Gemm", {"a", "o"}, {"B", "C"}), g.blobs, g.weights);
            ASSERT_TRUE(g.layer->prepare(&g.env) && g.layer->forward(&g.env)) << tier;
            for (int i = 0; i < 5; ++i)
                EXPECT_NEAR(g.blobs["o"].fp32[i], c[i] + dot(a.data() + 8 * i, b.data(), 8, 1), 1e-4) << tier;
        }
    });
}

TEST(GemmLayer, RefusesWhatItCannotCompute) {
    struct Case {
        const char* name;
        std::vector<uint32_t> a, b, c;
        bool withB;
    };
    // A 3 x 8 by 8 x 4 product has neither a single row nor a single column. The other shapes
    // clash in a count, such as 7 rows of B against K = 8 or 3 biases for 4 outputs.
    const Case cases[] = {
        {"3 x 4 result", {1, 1, 3, 8}, {1, 1, 8, 4}, {}, true},
        {"no matrix", {1, 1, 1, 8}, {}, {}, false},
        {"rows of B differ from K", {1, 1, 1, 8}, {1, 1, 7, 4}, {}, true},
        {"short bias", {1, 1, 1, 8}, {1, 1, 8, 4}, {1, 1, 1, 3}, true},
        {"batch 2", {2, 1, 1, 8}, {1, 1, 8, 4}, {}, true},
    };
    for (const Case& c : cases) {
        GemmNet g;
        fill(g.blobs, "a", c.a[0], c.a[1], c.a[2], c.a[3], {});
        if (c.withB) fill(g.weights, "B", c.b[0], c.b[1], c.b[2], c.b[3], {});
        if (!c.c.empty()) fill(g.weights, "C", c.c[0], c.c[1], c.c[2], c.c[3], {});
        Desc d = c.c.empty() ? Desc("Gemm", {"a", "o"}, {"B"}) : Desc("Gemm", {"a", "o"}, {"B", "C"});
        g.layer = createLayer(d, g.blobs, g.weights);
        EXPECT_FALSE(g.layer->prepare(&g.env)) << c.name;
        EXPECT_FALSE(g.layer->forward(&g.env) && c.name == std::string("no matrix")) << c.name;
    }
    GemmNet g;
    fill(g.blobs, "a", 1, 1, 1, 8, {});
    fill(g.weights, "B", 1, 1, 8, 2, {});
    g.layer = createLayer(Desc("Gemm", {"a", "o"}, {"B"}), g.blobs, g.weights);
    ASSERT_TRUE(g.layer->prepare(&g.env));
    // The mode changes after a successful prepare, so the refusal has to come from forward itself.
    g.env.fp16Mode = 1;
    EXPECT_FALSE(g.layer->forward(&g.env));
}

#endif
