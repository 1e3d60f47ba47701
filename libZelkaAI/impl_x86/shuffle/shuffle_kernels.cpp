/*
 * Reorders the channels of interleaved pixels with plain scalar loops. One function permutes
 * channels inside a pixel, one deals consecutive channel ranges out to several buffers, and the
 * last does concat, shuffle and two-way split in a single pass without a temporary. They share no
 * state and check no sizes, so the caller must pass buffers and counts that fit together.
 */
#include "impl_x86/shuffle/shuffle_kernels.h"

namespace ZAI_NS {
namespace x86 {

void shuffleChannels(const float* in, int32_t cin, float* out, int32_t cout, int32_t groups, int64_t pixels) {
    const int32_t k = cin / groups;
    for (int64_t p = 0; p < pixels; ++p, in += cin, out += cout) {
        // Two channels per group: even inputs fill the first half, odd ones the second. With
        // groups = 3 a pixel becomes in[0], in[2], in[4], in[1], in[3], in[5]. This writes 2 *
        // groups floats without looking at cout.
        if (k == 2) {
            for (int32_t i = 0; i < groups; ++i) {
                out[i] = in[2 * i];
                out[groups + i] = in[2 * i + 1];
            }
        } else if (groups == 2) {
            // The second group is read from in[h], which matches the general formula when cout
            // equals cin.
            const int32_t h = cout / 2;
            for (int32_t i = 0; i < h; ++i) {
                out[2 * i] = in[i];
                out[2 * i + 1] = in[h + i];
            }
        } else {
            for (int32_t c = 0; c < cout; ++c) out[c] = in[(c % groups) * k + c / groups];
        }
    }
}

void splitChannels(const float* in, int32_t cin, std::span<float* const> outs, int32_t cout, int64_t pixels) {
    const size_t n = outs.size();
    if (n == 3 && cout == 1) {
        float *o0 = outs[0], *o1 = outs[1], *o2 = outs[2];
        for (int64_t p = 0; p < pixels; ++p, in += cin) {
            o0[p] = in[0];
            o1[p] = in[1];
            o2[p] = in[2];
        }
        return;
    }
    for (int64_t p = 0; p < pixels; ++p, in += cin)
        for (size_t i = 0; i < n; ++i) {
            // Each output is packed on its own, so pixel p starts at p * cout there while the
            // input advances by cin.
            float* o = outs[i] + p * cout;
            const float* s = in + static_cast<int64_t>(i) * cout;
            for (int32_t c = 0; c < cout; ++c) o[c] = s[c];
        }
}

void shuffleSplit2(const float* a, const float* b, int32_t cin, float* o0, float* o1, int32_t cout, int32_t c,
                   int32_t groups, int64_t pixels) {
    const int32_t h = c / 2;
    for (int64_t p = 0; p < pixels; ++p, a += cin, b += cin, o0 += cout) {
        if (o1) {
            // The joined input has 2c channels in c groups of two. For c = 4, o0 gets a0 a2 b0 b2
            // and o1 gets a1 a3 b1 b3.
            if (groups == c) {
                for (int32_t i = 0; i < h; ++i) {
                    o0[i] = a[2 * i];
                    o1[i] = a[2 * i + 1];
                    o0[h + i] = b[2 * i];
                    o1[h + i] = b[2 * i + 1];
                }
            } else {
                // Two groups interleave a with b: for c = 4, o0 gets a0 b0 a1 b1 and o1 gets a2 b2
                // a3 b3.
                for (int32_t i = 0; i < h; ++i) {
                    o0[2 * i] = a[i];
                    o0[2 * i + 1] = b[i];
                    o1[2 * i] = a[h + i];
                    o1[2 * i + 1] = b[h + i];
                }
            }
            // Advanced only here, since o1 may be null; o0 moves in the loop header.
            o1 += cout;
        } else if (groups == c) {
            for (int32_t i = 0; i < h; ++i) {
                o0[i] = a[2 * i];
                o0[h + i] = b[2 * i];
                o0[c + i] = a[2 * i + 1];
                o0[c + h + i] = b[2 * i + 1];
            }
        } else {
            for (int32_t i = 0; i < h; ++i) {
                o0[2 * i] = a[i];
                o0[2 * i + 1] = b[i];
                o0[c + 2 * i] = a[h + i];
                o0[c + 2 * i + 1] = b[h + i];
            }
        }
    }
}

}  // namespace x86
}  // namespace ZAI_NS
