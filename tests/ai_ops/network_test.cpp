// Two synthetic networks of the layer types the face models use, run end to
// end through Net on every tier against a double-precision reference of the
// same graph.

#include <algorithm>
#include <cmath>
#include <memory>

#include "ai_ops_test_support.h"
#include "core/net.h"
#include "core/run_env.h"

using namespace ai_ops_test;

namespace {

// NHWC image in double precision.
struct Image {
    int h = 0, w = 0, c = 0;
    std::vector<double> v;
    Image() = default;
    // The cast comes first so that the product of the sizes is formed in size_t and not in int.
    Image(int h_, int w_, int c_) : h(h_), w(w_), c(c_), v(static_cast<size_t>(h_) * w_ * c_, 0.0) {}
    // Channels of one pixel are adjacent: with w = 16 and c = 3, pixel (1, 2) channel 1 is element
    // (16 + 2) * 3 + 1 = 55.
    double& at(int y, int x, int ch) { return v[(static_cast<size_t>(y) * w + x) * c + ch]; }
    double at(int y, int x, int ch) const { return v[(static_cast<size_t>(y) * w + x) * c + ch]; }
};

// Holds one convolution in the reference's weight order. Graph::convWeights reorders the same
// values for the net, so both sides compute from one source.
struct ConvWeights {
    int outC, k, inC, pad, stride;
    std::vector<float> w;  // (o, ky, kx, c)
    std::vector<float> bias;
};

// Plain convolution by definition, used as the reference. A 16-wide input with pad 1, k 3 and
// stride 1 gives (16 + 2 - 3) / 1 + 1 = 16 columns.
Image conv(const Image& in, const ConvWeights& cw) {
    const int oh = (in.h + 2 * cw.pad - cw.k) / cw.stride + 1, ow = (in.w + 2 * cw.pad - cw.k) / cw.stride + 1;
    Image out(oh, ow, cw.outC);
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int o = 0; o < cw.outC; ++o) {
                double s = cw.bias[o];
                for (int ky = 0; ky < cw.k; ++ky)
                    for (int kx = 0; kx < cw.k; ++kx) {
                        const int iy = y * cw.stride - cw.pad + ky, ix = x * cw.stride - cw.pad + kx;
                        // Padding counts as zero, so a tap outside the image can be skipped. With
                        // pad 1, output row 0 has its first tap at iy = -1.
                        if (iy < 0 || ix < 0 || iy >= in.h || ix >= in.w) continue;
                        for (int c = 0; c < in.c; ++c)
                            s += in.at(iy, ix, c) * cw.w[((static_cast<size_t>(o) * cw.k + ky) * cw.k + kx) * in.c + c];
                    }
                out.at(y, x, o) = s;
            }
    return out;
}

// Needs a and b of equal height and width. The attribute is there because just the first build's
// test calls it, and the other build would warn about an unused function.
[[maybe_unused]] Image concatChannels(const Image& a, const Image& b) {
    Image out(a.h, a.w, a.c + b.c);
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            for (int c = 0; c < a.c; ++c) out.at(y, x, c) = a.at(y, x, c);
            for (int c = 0; c < b.c; ++c) out.at(y, x, a.c + c) = b.at(y, x, c);
        }
    return out;
}

// Builds a Net from records; the net owns the layers.
class Graph {
public:
    Graph() : net(new zai::x86::RunEnv) {}

    // The order of the calls is the order of net.layers, which tests index directly. The fatal
    // assertion leaves add alone, not the calling test, so the test goes on without that layer.
    void add(const Desc& d) {
        zai::Layer* layer = createLayer(d, net.blobs, net.weights);
        ASSERT_NE(layer, nullptr) << d.get().type;
        net.layers.push_back(layer);
    }
    // Stores the weights with the input channel ahead of the kernel position, whereas ConvWeights
    // has it last. With k = 3 and inC = 3, the weight for o 1, c 2, ky 0, kx 1 moves from element
    // 32 to element 46.
    void convWeights(const std::string& name, const ConvWeights& cw) {
        zai::Tensor& w = net.weights[name + "_w"];
        w.name = name + "_w";
        w.setShape(cw.outC, cw.k, cw.k, cw.inC);
        w.layout = 1;
        float* wd = w.fp32Data(1);
        for (int o = 0; o < cw.outC; ++o)
            for (int ky = 0; ky < cw.k; ++ky)
                for (int kx = 0; kx < cw.k; ++kx)
                    for (int c = 0; c < cw.inC; ++c)
                        wd[((static_cast<size_t>(o) * cw.inC + c) * cw.k + ky) * cw.k + kx] =
                            cw.w[((static_cast<size_t>(o) * cw.k + ky) * cw.k + kx) * cw.inC + c];
        fill(net.weights, name + "_b", 1, 1, 1, cw.outC, cw.bias);
    }
    // Puts the weights into the net before creating the layer that names them. Parameters 0 and 1
    // are the kernel size, 2 to 5 the pads and 6 and 7 the strides; the same numbers are used for
    // pooling.
    void addConv(const std::string& name, const std::string& in, const std::string& out, const ConvWeights& cw) {
        convWeights(name, cw);
        Desc d("Conv", {in, out}, {name + "_w", name + "_b"}, name);
        d.param(0, cw.k).param(1, cw.k).param(2, cw.pad).param(3, cw.pad).param(4, cw.pad).param(5, cw.pad);
        d.param(6, cw.stride).param(7, cw.stride);
        add(d);
    }
    // Prepares, writes the input and runs twice (fused flags persist between runs).
    bool run(const std::string& input, uint32_t h, uint32_t w, uint32_t c, const std::vector<float>& x) {
        net.inputNames.push_back(input);
        zai::Tensor& in = net.blobs[input];
        // The input shape has to be known before the graph pass and prepare, which run ahead of
        // any input values.
        in.setShape(1, h, w, c);
        in.layout = 0;
        // The graph pass may change net.layers, so it comes before prepare. Layer counts and flags
        // checked by the tests are those left after it.
        if (!net.env->optimize(&net)) return false;
        if (!net.prepare(nullptr, nullptr)) return false;
        bool ok = true;
        for (int i = 0; i < 2; ++i) {
            // The pointer is fetched and the input written anew for each pass, so the second pass
            // does not rely on the blob keeping its contents through the first.
            float* p = net.blobs[input].fp32Data(0);
            std::copy(x.begin(), x.end(), p);
            // net.run stands left of && so that the second pass still runs after a failed first
            // one. The outputs the tests compare are those of the second pass.
            ok = net.run(0) && ok;
        }
        return ok;
    }

    zai::Net net;
};

ConvWeights randomConv(int outC, int k, int inC, int pad, int stride, uint32_t seed) {
    ConvWeights cw{outC, k, inC, pad, stride, {}, {}};
    // Dividing by the root of the tap count keeps sums near unit size through several layers. For
    // k = 3 and inC = 3 the weights lie within about 0.19 of zero.
    const float scale = 1.0f / std::sqrt(static_cast<float>(k * k * inC));
    cw.w = randomValues(static_cast<size_t>(outC) * k * k * inC, seed, -scale, scale);
    // The bias uses the next seed so that it does not repeat the start of the weight sequence.
    cw.bias = randomValues(outC, seed + 1, -0.5f, 0.5f);
    return cw;
}

// The tolerance is absolute up to magnitude 1 and relative above it: with tol 1e-4 a wanted 5 may
// be off by 5e-4 and a wanted 0.01 by 1e-4. The count is compared first so the loop cannot read
// past got.
void expectClose(const zai::Tensor& got, const Image& want, double tol, const std::string& where) {
    ASSERT_EQ(got.count, want.v.size()) << where;
    for (size_t i = 0; i < want.v.size(); ++i)
        ASSERT_NEAR(got.fp32[i], want.v[i], tol * std::max(1.0, std::fabs(want.v[i]))) << where << " i " << i;
}

}  // namespace

#if ZAI_BUILD == 1

// Conv, HardSigmoid, Mul, MaxPool 2x2 s2, nearest Resize x2, Concat on
// channels and on width, Reshape (1, 1, -1, 16).
TEST(Network, FaceDetectorLayerTypes) {
    // c3 takes 32 input channels because its input joins the 16 of m1 with the 16 of the upsampled
    // c2.
    const ConvWeights c1 = randomConv(16, 3, 3, 1, 1, 10), c2 = randomConv(16, 1, 16, 0, 1, 20),
                      c3 = randomConv(16, 1, 32, 0, 1, 30);
    const std::vector<float> x = randomValues(16 * 16 * 3, 7, -1.0f, 1.0f);
    forEachTier([&](const char* tier) {
        Graph g;
        g.addConv("conv1", "x", "c1", c1);
        Desc hs("HardSigmoid", {"c1", "h1"}, {}, "hs1");
        // The two floats are slope and offset, clamped to 0..1 as in the reference below: an input
        // of 3 or more gives 1, and -3 or less gives 0.
        hs.param(0, 8).floatParam(16, 0.166666672f).floatParam(17, 0.5f);
        g.add(hs);
        g.add(Desc("Mul", {"c1", "h1", "m1"}, {}, "mul1"));
        Desc pool("MaxPool", {"m1", "p1"}, {}, "pool1");
        pool.param(0, 2).param(1, 2).param(6, 2).param(7, 2);
        g.add(pool);
        g.addConv("conv2", "p1", "c2", c2);
        Desc up("Resize", {"c2", "u2"}, {}, "up");
        // Doubling both sides brings the 8 x 8 map back to 16 x 16, the size of m1, which the
        // channel join needs.
        up.floatParam(16, 2.0f).floatParam(17, 2.0f);
        g.add(up);
        g.add(Desc("Concat", {"m1", "u2", "cat"}, {}, "cat"));
        g.addConv("conv3", "cat", "c3", c3);
        Desc r1("Reshape", {"c3", "r1"}, {}, "r1");
        // The -1 is worked out from the element count: 16 * 16 * 16 values over 16 channels give a
        // width of 256. The same shape applied to the 8 x 8 map of c2 gives 64.
        r1.param(0, 1).param(1, 1).param(2, -1).param(3, 16);
        g.add(r1);
        Desc r2("Reshape", {"c2", "r2"}, {}, "r2");
        r2.param(0, 1).param(1, 1).param(2, -1).param(3, 16);
        g.add(r2);
        Desc catw("Concat", {"r1", "r2", "out"}, {}, "catw");
        // Parameter 0 set to 2 joins along the width, giving 256 + 64 = 320; the earlier Concat
        // leaves it unset and joins channels.
        catw.param(0, 2);
        g.add(catw);
        g.net.addOutput("out");
        ASSERT_TRUE(g.run("x", 16, 16, 3, x)) << tier;

        Image in(16, 16, 3);
        for (size_t i = 0; i < x.size(); ++i) in.v[i] = x[i];
        Image m1 = conv(in, c1);
        // Applies HardSigmoid and Mul in one step, as m1 is c1 times its own gate.
        for (double& v : m1.v) {
            const double hsig = std::max(std::min(v * 0.166666672 + 0.5, 1.0), 0.0);
            v *= hsig;
        }
        Image p1(8, 8, 16);
        for (int y = 0; y < 8; ++y)
            for (int xx = 0; xx < 8; ++xx)
                for (int c = 0; c < 16; ++c)
                    p1.at(y, xx, c) = std::max({m1.at(2 * y, 2 * xx, c), m1.at(2 * y, 2 * xx + 1, c),
                                                m1.at(2 * y + 1, 2 * xx, c), m1.at(2 * y + 1, 2 * xx + 1, c)});
        const Image cv2 = conv(p1, c2);
        Image u2(16, 16, 16);
        for (int y = 0; y < 16; ++y)
            for (int xx = 0; xx < 16; ++xx)
                for (int c = 0; c < 16; ++c) u2.at(y, xx, c) = cv2.at(y / 2, xx / 2, c);
        const Image cv3 = conv(concatChannels(m1, u2), c3);
        // Both parts have 16 channels stored pixel by pixel, so joining on the width is a plain
        // append of cv2 after cv3.
        Image out(1, 256 + 64, 16);
        std::copy(cv3.v.begin(), cv3.v.end(), out.v.begin());
        std::copy(cv2.v.begin(), cv2.v.end(), out.v.begin() + static_cast<long>(cv3.v.size()));
        const zai::Tensor& o = g.net.blobs["out"];
        EXPECT_EQ(o.w, 320u);
        expectClose(o, out, 1e-4, tier);
    });
}

#else

// Conv with fused Relu, Add, GlobalAveragePool, Concat, Sigmoid, Gemm.
TEST(Network, LandmarkLayerTypes) {
    // Both convolutions give 16 channels at 8 x 8, so that Add can sum their maps and the two
    // pooled vectors join to the 32 inputs of Gemm.
    const ConvWeights c1 = randomConv(16, 3, 8, 1, 1, 40), c2 = randomConv(16, 1, 16, 0, 1, 50);
    const std::vector<float> x = randomValues(8 * 8 * 8, 9, -1.0f, 1.0f);
    const std::vector<float> B = randomValues(32 * 10, 60, -0.5f, 0.5f), C = randomValues(10, 61, -0.5f, 0.5f);
    forEachTier([&](const char* tier) {
        Graph g;
        g.addConv("conv1", "x", "c1", c1);
        // Input and output are the same blob, so conv2 and Add below read c1 after the Relu. The
        // reference therefore clamps r1 before using it.
        Desc relu1("Relu", {"c1", "c1"}, {}, "relu1");
        relu1.param(0, 1);
        g.add(relu1);
        g.addConv("conv2", "c1", "c2", c2);
        Desc relu2("Relu", {"c2", "c2"}, {}, "relu2");
        relu2.param(0, 1);
        g.add(relu2);
        g.add(Desc("Add", {"c1", "c2", "a1"}, {}, "add"));
        g.add(Desc("GlobalAveragePool", {"a1", "g1"}, {}, "gap1"));
        g.add(Desc("GlobalAveragePool", {"c2", "g2"}, {}, "gap2"));
        g.add(Desc("Concat", {"g1", "g2", "g"}, {}, "cat"));
        Desc sig("Sigmoid", {"g", "s"}, {}, "sig");
        sig.param(0, 5);
        g.add(sig);
        // B has one row per input and one column per output, 32 x 10, and is stored before the
        // Gemm record that names it is turned into a layer.
        fill(g.net.weights, "B", 1, 1, 32, 10, B);
        fill(g.net.weights, "C", 1, 1, 1, 10, C);
        g.add(Desc("Gemm", {"s", "out"}, {"B", "C"}, "fc"));
        g.net.addOutput("out");
        ASSERT_TRUE(g.run("x", 8, 8, 8, x)) << tier;

        Image in(8, 8, 8);
        for (size_t i = 0; i < x.size(); ++i) in.v[i] = x[i];
        Image r1 = conv(in, c1);
        for (double& v : r1.v) v = std::max(v, 0.0);
        Image r2 = conv(r1, c2);
        for (double& v : r2.v) v = std::max(v, 0.0);
        // The first 16 entries are channel means of the Add result and the last 16 those of c2
        // alone, matching the Concat order g1, g2. Dividing by 64 covers the 8 x 8 cells.
        std::vector<double> s(32, 0.0);
        for (int p = 0; p < 64; ++p)
            for (int c = 0; c < 16; ++c) {
                s[c] += (r1.v[p * 16 + c] + r2.v[p * 16 + c]) / 64.0;
                s[16 + c] += r2.v[p * 16 + c] / 64.0;
            }
        for (double& v : s) v = 1.0 / (1.0 + std::exp(-v));
        Image out(1, 1, 10);
        for (int j = 0; j < 10; ++j) {
            double acc = C[j];
            for (int k = 0; k < 32; ++k) acc += s[k] * B[k * 10 + j];
            out.v[j] = acc;
        }
        // The sigmoid goes through the reciprocal estimate.
        expectClose(g.net.blobs["out"], out, 4e-3, tier);
        // Layer 1 is relu1, the second record added. Either flag shows that it no longer runs as a
        // separate step.
        EXPECT_TRUE(g.net.layers[1]->applied || g.net.layers[1]->disabled) << tier << ": Relu fused into the conv";
    });
}

#endif

// Concat -> Shuffle -> Split through the graph pass: fused where the fused
// kernel computes the group count, left alone otherwise, same result both ways.
TEST(Network, ShuffleSplitFusionOnlyForComputedGroupCounts) {
    struct Case {
        const char* name;
        int32_t groups;
        bool fused;
    };
    // Each input has 6 channels, so the joined map has 12. Groups 3 divides 12 evenly and is a
    // valid shuffle, yet it has to stay unfused.
    const Case cases[] = {{"groups 2", 2, true}, {"groups = c", 6, true}, {"groups 3", 3, false}};
    const std::vector<float> a = randomValues(2 * 3 * 6, 1), b = randomValues(2 * 3 * 6, 2);
    for (const Case& c : cases) {
        Graph g;
        // The second input is written here because run fills just the one it is given.
        fill(g.net.blobs, "b", 1, 2, 3, 6, b);
        g.add(Desc("Concat", {"a", "b", "cat"}, {}, "cat"));
        Desc shuffle("Shuffle", {"cat", "shuf"}, {}, "shuffle");
        shuffle.param(0, c.groups);
        g.add(shuffle);
        g.add(Desc("Split", {"shuf", "o0", "o1"}, {}, "split"));
        g.net.addOutput("o0");
        g.net.addOutput("o1");
        ASSERT_TRUE(g.run("a", 2, 3, 6, a)) << c.name;
        // A fused net ends with four layers, one more than the three added, while an unfused one
        // keeps its three.
        EXPECT_EQ(g.net.layers.size(), c.fused ? 4u : 3u) << c.name;
        // Channel k of the shuffled 12 is cat[(k % groups) * (12 / groups) + k / groups].
        for (int p = 0; p < 6; ++p)
            for (int k = 0; k < 12; ++k) {
                // With 3 groups of 4, k = 4 gives (4 % 3) * 4 + 4 / 3 = 5, the last channel of a.
                // With 2 groups of 6, k = 1 gives 6, the first channel of b.
                const int src = (k % c.groups) * (12 / c.groups) + k / c.groups;
                const float want = src < 6 ? a[p * 6 + src] : b[p * 6 + src - 6];
                const zai::Tensor& o = g.net.blobs[k < 6 ? "o0" : "o1"];
                // Values are moved and never computed with, so exact equality is right on any
                // path.
                EXPECT_EQ(o.fp32[p * 6 + k % 6], want) << c.name << " p " << p << " k " << k;
            }
    }
}
