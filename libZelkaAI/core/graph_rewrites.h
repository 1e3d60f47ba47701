#pragma once
// What the graph optimiser asks of particular operators, so that core/ needs
// no operator header: an operator takes part in a rewrite by also deriving
// from the interface the rewrite looks for.

#include <cstdint>

#include "core/build_config.h"

namespace ZAI_NS {
namespace core {

// An activation. Its only reader's producer may write its output, with the
// activation run in place there as a follower; a Sigmoid (HardSigmoid) whose
// input is also multiplied by its output may take the Mul over.
class ActivationRewrite {
public:
    // Runs x * sigmoid(x) (x * hard_sigmoid(x) when hard) from now on.
    virtual void runAsSwish(bool hard) = 0;

protected:
    ~ActivationRewrite() = default;
};

// A layer that can apply the Dequantize reading its output in its own stores.
class DequantizeFusion {
public:
    virtual void fuseDequantize() = 0;

protected:
    ~DequantizeFusion() = default;
};

// A channel shuffle that may be fused with the Concat before it and the Split
// after it into one ShuffleSplit2 layer.
class ShuffleRewrite {
public:
    virtual int32_t shuffleGroups() const = 0;
    // Whether the fused layer computes this shuffle of two inputs of
    // `channels` channels each.
    virtual bool fusedSplitComputes(int32_t channels) const = 0;

protected:
    ~ShuffleRewrite() = default;
};

}  // namespace core
}  // namespace ZAI_NS
