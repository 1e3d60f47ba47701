#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/build_config.h"
#include "core/run_env.h"
#include "core/tensor_map.h"

namespace ZAI_NS {

class Layer;

// One network: its layers in execution order, the tensors they use and the
// environment it runs on. Prepared once, then run any number of times.
class Net {
public:
    static constexpr const char* kZeroTensorName = "__dummy_zero_tensor__";

    // Takes the environment over.
    explicit Net(RunEnv* env);
    virtual ~Net();
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    // Every enabled layer's forward in list order; true when all succeeded.
    virtual bool run(uint64_t arg);
    // Null maps mean the net's own. Works on the first call only; later calls
    // return the first call's result.
    virtual bool prepare(TensorMap* weightMap, TensorMap* blobMap);
    // Deletes every layer and tensor; the net then no longer runs.
    virtual bool clear();
    virtual bool reserved4();
    virtual Net* reserved5();

    void addOutput(std::string outputName);
    Layer* findLayer(std::string layerName, uint32_t* position = nullptr) const;

    // Diagnostics: the label of a layer by labelMask, and the dump of its
    // outputs. dumpLayer returns false when a dump file could not be written.
    std::string layerLabel(const Layer* layer) const;
    bool dumpLayer(Layer* layer, const std::string& label);
    // File name of one output's dump, without the element-type suffix; every
    // character outside [A-Za-z0-9._-] becomes '_'.
    static std::string dumpFileStem(const Tensor& t);
    // Whether a blob name is one of the network's inputs or outputs.
    bool isInputName(const std::string& name) const;
    bool isOutputName(const std::string& name) const;

    uint8_t layerTiming = 0;
    uint8_t dumpEnabled = 0;
    uint8_t dumpAll = 0;
    uint8_t ready = 0;
    uint8_t prepared = 0;
    uint64_t totalFlops = 0;
    uint64_t totalBytes = 0;
    RunEnv* env = nullptr;
    uint64_t labelMask = 7;
    std::vector<std::string> dumpNames;
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    std::vector<Layer*> layers;
    TensorMap blobs;
    TensorMap weights;

private:
    bool prepareOnce(TensorMap* weightMap, TensorMap* blobMap);
    void deleteLayers();
    bool prepareResult_ = false;
};

}  // namespace ZAI_NS
