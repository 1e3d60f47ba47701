#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/build_config.h"
#include "core/layer_desc.h"
#include "core/tensor_map.h"

namespace ZAI_NS {

namespace core {
struct RunEnv;
}
using RunEnv = core::RunEnv;

// Base of every operator: identity, wiring to its tensors and in-place
// followers, and the flags the optimiser, the producer kernels and Net share.
class Layer {
public:
    explicit Layer(std::string layerName);
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Output 0 takes the dims and layout of input 0.
    virtual bool reshape();
    // Adds the size of every output to bytes.
    virtual bool countBytes(bool fp16);
    virtual bool forward(RunEnv* env) = 0;
    // reshape, then countBytes in the environment's precision.
    virtual bool prepare(RunEnv* env);

    // Wires the layer to the tensors the record names: the first nIn blob names
    // are inputs (nIn -1: all but the last nOut), the rest outputs. With link
    // set the layer becomes a consumer of its inputs and producer of its outputs.
    void init(const LayerDesc& desc, TensorMap* blobs, TensorMap* weights, int32_t nIn, int32_t nOut, bool link);
    // Leading weight names that are non-null, non-empty and in the map.
    static int32_t countWeights(const LayerDesc& desc, const TensorMap* weights);
    bool replaceInput(Tensor* from, Tensor* to);
    bool replaceOutput(Tensor* from, Tensor* to);

    std::vector<Layer*> followers;
    uint8_t applied = 0;
    uint32_t dataMode = 0;
    uint8_t passMarker = 0;
    uint8_t disabled = 0;
    int32_t index = 0;
    uint64_t flops = 0;
    uint64_t bytes = 0;
    std::string type;
    std::string name;
    std::string tag;
    std::vector<Tensor*> inputs;
    std::vector<Tensor*> outputs;
    std::vector<Tensor*> weights;
    std::vector<Tensor*> quantLists[6];
};

// Replaces every occurrence of from in t's consumer list by to.
void replaceConsumer(Tensor* t, Layer* from, Layer* to);

}  // namespace ZAI_NS
