/*
 * Declares the channel shuffle layer, whose core class holds the checks and graph-rewrite answers
 * while the simd class adds creation and execution.
 */
#pragma once

#include <cstdint>

#include "core/graph_rewrites.h"
#include "core/layer.h"

namespace ZAI_NS {

namespace core {

// Channel shuffle: the channels as `groups` rows, transposed.
class Shuffle : public Layer, public ShuffleRewrite {
public:
    Shuffle(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap);

    bool reshape() override;
    bool prepare(RunEnv* env) override;
    int32_t shuffleGroups() const override { return groups; }
    bool fusedSplitComputes(int32_t channels) const override;

    // Set from the first descriptor parameter. With 2 groups, channels 0 1 2 3 4 5 become 0 3 1 4
    // 2 5.
    int32_t groups = 1;
};

}  // namespace core

namespace simd {
class Shuffle : public core::Shuffle {
public:
    using core::Shuffle::Shuffle;
    static Layer* create(const LayerDesc* desc, TensorMap* blobs, TensorMap* weightMap);
    bool forward(core::RunEnv* env) override;
};
}  // namespace simd

}  // namespace ZAI_NS
