#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/build_config.h"
#include "core/layer_desc.h"
#include "core/weight_desc.h"

namespace ZAI_NS {

class Net;

// A compiled-in model: its two record tables and its input and output blobs.
struct ModelRecords {
    std::span<const WeightDesc> weights;
    std::span<const LayerDesc> layers;
    std::string inputName;
    uint32_t inputHeight = 0;
    uint32_t inputWidth = 0;
    std::vector<std::string> outputNames;
};

// Builds and optimises the network of a model on an x86 environment. Null when
// a record's type has no creator: a net missing a layer would compute garbage.
Net* buildNet(const ModelRecords& model);

}  // namespace ZAI_NS
