#pragma once
// Channel shuffle, split and the fused concat-shuffle-split, over `pixels`
// pixels of image 0. Each has one variant with unrolled common cases.

#include <cstdint>
#include <span>

namespace ZAI_NS {
namespace x86 {

// out[c] = in[(c mod groups) * (cin / groups) + c / groups], c < cout.
void shuffleChannels(const float* in, int32_t cin, float* out, int32_t cout, int32_t groups, int64_t pixels);
// Output i takes input channels i*cout .. (i+1)*cout - 1.
void splitChannels(const float* in, int32_t cin, std::span<float* const> outs, int32_t cout, int64_t pixels);
// Inputs a and b of `cin` channels each (advance), outputs of `cout` channels
// (advance). With two outputs, `c` is the output channel count; with one, the
// output has 2c channels. groups must be 2 or c.
void shuffleSplit2(const float* a, const float* b, int32_t cin, float* o0, float* o1, int32_t cout, int32_t c,
                   int32_t groups, int64_t pixels);

}  // namespace x86
}  // namespace ZAI_NS
