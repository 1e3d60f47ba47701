#pragma once

#include <cstdint>
#include <map>

#include "core/run_env.h"

namespace ZAI_NS {

class Layer;
class Net;

namespace x86 {

// The x86 environment (implementation id 3); its optimize is the graph
// optimiser that fuses activations and the shuffle-split chain. Once this
// header is seen, plain RunEnv inside namespace x86 means this class: x86
// operators spell their forward's argument core::RunEnv.
struct RunEnv : public core::RunEnv {
    RunEnv();
    ~RunEnv() override;

    static constexpr uint32_t kImplId = 3;

    uint32_t implId() const override { return kImplId; }
    bool optimize(Net* net) override;

    // Makes an activation run in place on its producer's output.
    bool bypassLayer(Layer* layer);
    // x * sigmoid(x) (hard: x * hardsigmoid(x)) -> one in-place activation.
    bool fuseActivationMul(Layer* activation, bool hard);
    // Concat(2) -> Shuffle -> Split(2) -> one ShuffleSplit2 layer, recorded in
    // pending under position.
    bool fuseShuffleSplit2(Net* net, Layer* shuffle, std::map<int32_t, Layer*>& pending, int32_t position);
};

}  // namespace x86

}  // namespace ZAI_NS
