/*
 * Gives every operator its default shape and size handling and its wiring to tensors. init binds a
 * record's names to entries of the blob and weight maps, and with link set it also records the
 * layer in those tensors. The replace functions then edit one side of that wiring each, so a
 * caller that moves a tensor must update the other side itself.
 */
#include "core/layer.h"

#include <algorithm>
#include <utility>

#include "core/run_env.h"

namespace ZAI_NS {

Layer::Layer(std::string layerName) : name(std::move(layerName)) {}

Layer::~Layer() = default;

bool Layer::reshape() {
    if (inputs.empty() || outputs.empty() || inputs[0] == nullptr || outputs[0] == nullptr) return true;
    const Tensor& in = *inputs[0];
    Tensor& out = *outputs[0];
    out.setShape(in.n, in.h, in.w, in.c);
    out.layout = in.layout;
    return true;
}

bool Layer::countBytes(bool fp16) {
    for (const Tensor* t : outputs) {
        if (t == nullptr) continue;
        bytes += static_cast<uint32_t>(t->n * t->h * t->w * t->c * (fp16 ? 2u : 4u));
    }
    return true;
}

bool Layer::prepare(RunEnv* env) {
    reshape();
    countBytes(env != nullptr && env->fp16Mode != 0);
    return true;
}

int32_t Layer::countWeights(const LayerDesc& desc, const TensorMap* weights) {
    if (weights == nullptr) return 0;
    int32_t count = 0;
    while (count < LayerDesc::kMaxNames) {
        const char* weightName = desc.weights[count];
        // Counting stops at the first name that fails, so later names are ignored even if the map
        // has them.
        if (weightName == nullptr || weightName[0] == '\0' || weights->find(weightName) == weights->end()) break;
        ++count;
    }
    return count;
}

void Layer::init(const LayerDesc& desc, TensorMap* blobs, TensorMap* weightMap, int32_t nIn, int32_t nOut, bool link) {
    type = desc.type != nullptr ? desc.type : "";
    name = desc.name != nullptr ? desc.name : "";
    const int32_t count = desc.blobCount();
    // With 3 names and nOut 1, nIn becomes 2. If nOut exceeds the count, the result is negative
    // and the clamp makes every name an output.
    if (nIn == -1) nIn = count - nOut;
    // A pair that does not fit the names would read past the list.
    nIn = std::clamp(nIn, 0, count);
    for (int32_t i = 0; i < count; ++i) {
        const std::string blobName = desc.blobs[i];
        Tensor* t = nullptr;
        if (i < nIn) {
            if (weightMap != nullptr) {
                auto found = weightMap->find(blobName);
                // An input name found among the weights binds to that weight, and blobs is
                // consulted only for the others.
                if (found != weightMap->end()) t = &found->second;
            }
            if (t == nullptr && blobs != nullptr) t = &(*blobs)[blobName];
            if (t == nullptr) continue;
            t->name = blobName;
            inputs.push_back(t);
            // A layer that reads the same tensor twice is added twice, so consumers counts uses
            // and not distinct layers.
            if (link) t->consumers.push_back(this);
        } else {
            if (blobs == nullptr) continue;
            t = &(*blobs)[blobName];
            t->name = blobName;
            outputs.push_back(t);
            if (link) t->producer = this;
        }
    }
    dataMode = 0;
    const int32_t weightCount = countWeights(desc, weightMap);
    for (int32_t i = 0; i < weightCount; ++i) {
        // countWeights has found each of these names in the map, so the lookup needs no end test.
        Tensor* t = &weightMap->find(desc.weights[i])->second;
        t->name = desc.weights[i];
        weights.push_back(t);
    }
}

// Changes only the first matching slot and leaves the consumer lists of both tensors alone.
bool Layer::replaceInput(Tensor* from, Tensor* to) {
    auto it = std::find(inputs.begin(), inputs.end(), from);
    if (it == inputs.end()) return false;
    *it = to;
    return true;
}

bool Layer::replaceOutput(Tensor* from, Tensor* to) {
    auto it = std::find(outputs.begin(), outputs.end(), from);
    if (it == outputs.end()) return false;
    *it = to;
    return true;
}

void replaceConsumer(Tensor* t, Layer* from, Layer* to) {
    if (t == nullptr) return;
    // Entries are swapped in place, so the number and order of consumers stay the same.
    std::replace(t->consumers.begin(), t->consumers.end(), from, to);
}

}  // namespace ZAI_NS
