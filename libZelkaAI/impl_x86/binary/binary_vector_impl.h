// Body of the vectorised binary kernels, included once per instruction set
// by binary_sse.cpp and binary_avx2.cpp with ZAI_BINARY_TARGET and the
// vector type V defined. A block is R registers of V::W lanes.

#include <cstdint>

#include "impl_x86/binary/binary_kernels.h"
#include "impl_x86/binary/binary_scalar.h"

namespace ZAI_NS {
namespace x86 {
namespace {

inline bool isAddSub(int32_t kind) { return kind == kBinaryAdd || kind == kBinarySub; }
// These are the kinds that V::fused and fusedScalar handle; both return other kinds unchanged, so
// skipping the call for them gives the same result.
inline bool fusable(int32_t actKind) { return actKind == 1 || actKind == 2 || actKind == 6; }

// K is a template argument, so the operation is chosen at compile time and the inner loops carry
// no switch.
template <class V, int K>
ZAI_BINARY_TARGET inline typename V::T vop(typename V::T a, typename V::T b) {
    if constexpr (K == kBinaryAdd)
        return V::add(a, b);
    else if constexpr (K == kBinarySub)
        return V::sub(a, b);
    else if constexpr (K == kBinaryMul)
        return V::mul(a, b);
    else
        return V::mul(a, V::rcp(b));  // reciprocal estimate, no refinement
}

// The post-processing every Add/Sub result gets: the fused Activation, then
// the layer's own ReLU, in blocks and remainders alike.
struct Post {
    FusedActivation act;
    // Both flags stay false for Mul and Div, which makes the post step a no-op for them.
    bool useAct = false;
    bool relu = false;
};

template <class V>
ZAI_BINARY_TARGET inline typename V::T vpost(const Post& p, typename V::T v) {
    // The order matters: with LeakyRelu slope 0.1 and the ReLU on, -4 becomes -0.4 and then 0.
    if (p.useAct) v = V::fused(p.act, v);
    if (p.relu) v = V::max(v, V::set1(0.0f));
    return v;
}

// Scalar counterpart of vpost; keep the two steps in the same order so leftovers follow the same
// rule as blocks.
inline float spost(const Post& p, float r) {
    if (p.useAct) r = fusedScalar(p.act, r);
    if (p.relu) r = r > 0.0f ? r : 0.0f;
    return r;
}

// Handles whole blocks of B floats, then the rest one by one: count = 37 with B = 32 gives one
// block and 5 scalar elements. The shapes are not read, only count.
template <class V, int R, int K>
ZAI_BINARY_TARGET void sameShape(const BinaryArgs& x, const Post& post) {
    constexpr int B = V::W * R;
    const size_t n = x.count;
    size_t i = 0;
    for (; i + B <= n; i += B) {
        for (int r = 0; r < R; ++r) {
            const size_t k = i + static_cast<size_t>(r) * V::W;
            V::store(x.out + k, vpost<V>(post, vop<V, K>(V::load(x.a + k), V::load(x.b + k))));
        }
    }
    for (; i < n; ++i) x.out[i] = spost(post, binaryScalar(K, x.a[i], x.b[i]));
}

// Combines one pixel of C channels, q, with every pixel of the other operand. full is indexed by
// output pixel, so it must have the output's height, width and channels, and q must hold C floats.
template <class V, int R, int K>
ZAI_BINARY_TARGET void pixelBroadcast(const BinaryArgs& x, const Post& post) {
    constexpr int B = V::W * R;
    // Records which side is broadcast, because Sub and Div depend on operand order: q = 1 and f =
    // 5 under Sub give -4 when q is input 0, and 4 otherwise.
    const bool first = x.ea.w == 1 && x.ea.h == 1;
    const float* q = first ? x.a : x.b;
    const float* full = first ? x.b : x.a;
    const int32_t C = x.eo.c;
    const int64_t P = static_cast<int64_t>(x.eo.h) * x.eo.w;
    // Channels that fill whole blocks: C = 21 with B = 8 gives 16, leaving channels 16 to 20 to
    // the scalar loops.
    const int32_t cb = C / B * B;
    int64_t p = 0;
    // This path can omit the post step because Mul and Div have none. With P = 10 it covers pixels
    // 0 to 7 and leaves 8 and 9 to the loop below.
    if constexpr (K == kBinaryMul || K == kBinaryDiv) {
        // Four pixels per pass share one load of the broadcast block (or of
        // its reciprocal when it is the divisor).
        for (; p + 4 <= P; p += 4) {
            for (int32_t c = 0; c < cb; c += B)
                for (int r = 0; r < R; ++r) {
                    const int32_t k = c + r * V::W;
                    const typename V::T vq = V::load(q + k);
                    // The reciprocal can be shared only when q is the divisor. When q is the
                    // dividend the divisor changes with each pixel, so vop takes the reciprocal of
                    // vf instead.
                    const typename V::T vr = (K == kBinaryDiv && !first) ? V::rcp(vq) : vq;
                    for (int64_t j = 0; j < 4; ++j) {
                        const typename V::T vf = V::load(full + (p + j) * C + k);
                        typename V::T v;
                        if (first)
                            v = vop<V, K>(vq, vf);
                        else
                            v = K == kBinaryDiv ? V::mul(vf, vr) : V::mul(vf, vq);
                        V::store(x.out + (p + j) * C + k, v);
                    }
                }
            for (int64_t j = 0; j < 4; ++j) {
                const float* f = full + (p + j) * C;
                float* o = x.out + (p + j) * C;
                for (int32_t c = cb; c < C; ++c)
                    o[c] = first ? binaryScalar(K, q[c], f[c]) : binaryScalar(K, f[c], q[c]);
            }
        }
    }
    // Add and Sub arrive with p = 0 and do all their pixels here; Mul and Div do only the last 0
    // to 3. Div still multiplies by a reciprocal estimate, so its vector lanes follow the same
    // formula in both loops.
    for (; p < P; ++p) {
        const float* f = full + p * C;
        float* o = x.out + p * C;
        for (int32_t c = 0; c < cb; c += B)
            for (int r = 0; r < R; ++r) {
                const int32_t k = c + r * V::W;
                const typename V::T vq = V::load(q + k), vf = V::load(f + k);
                V::store(o + k, vpost<V>(post, first ? vop<V, K>(vq, vf) : vop<V, K>(vf, vq)));
            }
        for (int32_t c = cb; c < C; ++c)
            o[c] = spost(post, first ? binaryScalar(K, q[c], f[c]) : binaryScalar(K, f[c], q[c]));
    }
}

// Combines one value per pixel with all C channels of that pixel. s is indexed by pixel number, so
// it must hold P floats laid out in the output's height and width order.
template <class V, int R, int K>
ZAI_BINARY_TARGET void channelBroadcast(const BinaryArgs& x, const Post& post) {
    constexpr int B = V::W * R;
    // If both operands have one channel, input 0 is taken as the single-channel side, which still
    // gives a op b.
    const bool first = x.ea.c == 1;
    const float* s = first ? x.a : x.b;
    const float* full = first ? x.b : x.a;
    const int32_t C = x.eo.c;
    const int64_t P = static_cast<int64_t>(x.eo.h) * x.eo.w;
    const int32_t cb = C / B * B;
    for (int64_t p = 0; p < P; ++p) {
        const float sv = s[p];
        const typename V::T vs = V::set1(sv);
        const float* f = full + p * C;
        float* o = x.out + p * C;
        for (int32_t c = 0; c < cb; c += B)
            for (int r = 0; r < R; ++r) {
                const int32_t k = c + r * V::W;
                const typename V::T vf = V::load(f + k);
                V::store(o + k, vpost<V>(post, first ? vop<V, K>(vs, vf) : vop<V, K>(vf, vs)));
            }
        for (int32_t c = cb; c < C; ++c)
            o[c] = spost(post, first ? binaryScalar(K, sv, f[c]) : binaryScalar(K, f[c], sv));
    }
}

enum class Pattern { SameShape, Pixel, Channel };

// The pattern is also fixed at compile time, so each exported kernel instantiates only its own
// loop shape.
template <class V, int R, Pattern P, int K>
ZAI_BINARY_TARGET void runPattern(const BinaryArgs& x, const Post& post) {
    if constexpr (P == Pattern::SameShape)
        sameShape<V, R, K>(x, post);
    else if constexpr (P == Pattern::Pixel)
        pixelBroadcast<V, R, K>(x, post);
    else
        channelBroadcast<V, R, K>(x, post);
}

// Common entry of the exported vector kernels: checks the kind, prepares the post step once for
// the whole call, then turns the runtime kind into a template argument. A false return means
// nothing was written.
template <class V, int R, Pattern P>
ZAI_BINARY_TARGET bool binaryVector(const BinaryArgs& x) {
    if (x.kind < 0 || x.kind > 3) return false;
    Post post;
    if (isAddSub(x.kind)) {
        post.act = x.act;
        post.useAct = fusable(x.act.kind);
        // The layer's own ReLU is read by the same-shape kernels only.
        post.relu = P == Pattern::SameShape && x.fuseRelu == 1;
    }
    switch (x.kind) {
        case kBinaryAdd:
            runPattern<V, R, P, kBinaryAdd>(x, post);
            break;
        case kBinarySub:
            runPattern<V, R, P, kBinarySub>(x, post);
            break;
        case kBinaryMul:
            runPattern<V, R, P, kBinaryMul>(x, post);
            break;
        // Only Div can arrive here, since the check at the top rejected kinds outside 0 to 3.
        default:
            runPattern<V, R, P, kBinaryDiv>(x, post);
            break;
    }
    return true;
}

}  // namespace
}  // namespace x86
}  // namespace ZAI_NS
