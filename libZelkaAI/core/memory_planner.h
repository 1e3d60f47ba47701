#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/build_config.h"

namespace ZAI_NS {

class Layer;
class Tensor;
class Net;

// Steps during which a planned tensor must hold its value.
struct TensorLifetime {
    int64_t bytes = 0;
    int32_t first = 0;
    int32_t last = 0;
};

// Tensors sharing one buffer: the owner (name) and every member's byte offset.
struct MemoryBlock {
    int32_t first = -1;
    int32_t last = -1;
    int64_t bytes = 0;
    std::string name;
    std::map<std::string, int64_t> members;
};

bool compareBlockBytes(const MemoryBlock& a, const MemoryBlock& b);

// Lets the activations of a Net share buffers whose lifetimes do not overlap.
// Network inputs, outputs and weights are never planned.
class MemoryPlanner {
public:
    MemoryPlanner(Net* net, bool fp16Plan);
    ~MemoryPlanner();
    MemoryPlanner(const MemoryPlanner&) = delete;
    MemoryPlanner& operator=(const MemoryPlanner&) = delete;

    bool plan();
    void clear();

    std::map<std::string, TensorLifetime> lifetimes;
    std::vector<MemoryBlock> blocks;

private:
    void numberLayers();
    void computeLifetimes();
    void groupSameSize();
    void packBlocks();
    void bindBuffers();
    bool isExcludedProducer(const Layer* layer) const;
    // The last step reading t's buffer, its Reshapes' readers included.
    int32_t lastRead(const Tensor* t);
    // A network output shares t's buffer through a chain of Reshapes.
    bool feedsOutputThroughReshape(const Tensor* t);
    static MemoryBlock makeBlock(const std::string& tensorName, const TensorLifetime& life);

    Net* net_;
    uint8_t fp16Plan_;
    // Per tensor, so that names repeated along Reshape chains are walked once.
    std::unordered_map<const Tensor*, int32_t> lastReads_;
    std::unordered_map<const Tensor*, int32_t> feedsOutput_;
};

}  // namespace ZAI_NS
