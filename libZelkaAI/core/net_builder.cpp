#include "core/net_builder.h"

#include <algorithm>
#include <exception>
#include <map>
#include <string>

#include "core/layer.h"
#include "core/layer_registry.h"
#include "core/net.h"
#include "core/x86_run_env.h"

namespace ZAI_NS {

namespace {

bool isWeight(const Net& net, const Tensor* t) {
    auto found = net.weights.find(t->name);
    return found != net.weights.end() && &found->second == t;
}

// Every blob has one writer, which runs before its readers and is not one of
// them, nothing writes the network input, and a weight read as an input is
// neither empty nor one of the same layer's weights. A tensor is shaped once, by its
// writer, before any buffer is given: a second writer, an in-place layer or a
// reader ahead of its writer would reach a buffer sized for another shape.
bool checkWiring(const Net& net, const std::string& inputName) {
    std::map<std::string, size_t> writer;
    for (size_t i = 0; i < net.layers.size(); ++i) {
        const Layer& layer = *net.layers[i];
        for (const Tensor* t : layer.outputs) {
            if (t->name == inputName) {
                ZAI_PRINT("Model layer %zu (%s) writes the network input %s.\n", i, layer.name.c_str(),
                          t->name.c_str());
                return false;
            }
            if (!writer.emplace(t->name, i).second) {
                ZAI_PRINT("Model layer %zu (%s) writes blob %s, which layer %zu writes too.\n", i, layer.name.c_str(),
                          t->name.c_str(), writer[t->name]);
                return false;
            }
        }
    }
    for (size_t i = 0; i < net.layers.size(); ++i) {
        const Layer& layer = *net.layers[i];
        for (const Tensor* t : layer.inputs) {
            if (isWeight(net, t)) {
                // Operators size their outputs by some extents of an input and
                // walk it by others: an extent of 0 makes the two disagree.
                if (t->n == 0 || t->h == 0 || t->w == 0 || t->c == 0) {
                    ZAI_PRINT("Model layer %zu (%s) reads weight %s of shape %ux%ux%ux%u, which holds nothing.\n", i,
                              layer.name.c_str(), t->name.c_str(), t->n, t->h, t->w, t->c);
                    return false;
                }
                // Its forward would take the tensor in two layouts at once, and
                // packing one frees the other.
                if (std::find(layer.weights.begin(), layer.weights.end(), t) != layer.weights.end()) {
                    ZAI_PRINT("Model layer %zu (%s) reads weight %s both as an input and as a weight.\n", i,
                              layer.name.c_str(), t->name.c_str());
                    return false;
                }
                continue;
            }
            auto found = writer.find(t->name);
            if (found == writer.end() || found->second < i) continue;
            if (found->second == i)
                ZAI_PRINT("Model layer %zu (%s) reads and writes blob %s.\n", i, layer.name.c_str(), t->name.c_str());
            else
                ZAI_PRINT("Model layer %zu (%s) reads blob %s before layer %zu writes it.\n", i, layer.name.c_str(),
                          t->name.c_str(), found->second);
            return false;
        }
    }
    return true;
}

}  // namespace

Net* buildNet(const ModelRecords& model) {
    Net* net = nullptr;
    try {
        auto* env = new x86::RunEnv();
        net = new Net(env);
        for (const WeightDesc& desc : model.weights) {
            if (desc.name == nullptr) continue;
            // A second record of a name would leave the first one's buffers
            // behind a shape they do not hold.
            if (net->weights.count(desc.name) != 0) {
                ZAI_PRINT("Model weight %s is named twice.\n", desc.name);
                delete net;
                return nullptr;
            }
            Tensor& t = net->weights[desc.name];
            t.name = desc.name;
            t.setFromDesc(desc, nullptr, true);
        }
        if (!net->isInputName(model.inputName)) net->inputNames.push_back(model.inputName);
        Tensor& input = net->blobs[model.inputName];
        input.name = model.inputName;
        input.setShape(1, model.inputHeight, model.inputWidth, 3);
        input.layout = 0;
        for (const std::string& output : model.outputNames) net->addOutput(output);

        LayerRegistry& registry = LayerRegistry::instance();
        for (size_t i = 0; i < model.layers.size(); ++i) {
            const LayerDesc& desc = model.layers[i];
            Layer* layer = registry.createLayer(env->implId(), &desc, &net->blobs, &net->weights);
            if (layer == nullptr) {
                ZAI_PRINT("Model layer %zu (%s) cannot be built.\n", i, desc.type != nullptr ? desc.type : "");
                delete net;
                return nullptr;
            }
            net->layers.push_back(layer);
            layer->index = static_cast<int32_t>(i);
        }
        if (!checkWiring(*net, model.inputName)) {
            delete net;
            return nullptr;
        }
        env->optimize(net);
        return net;
    } catch (const std::exception& e) {
        ZAI_PRINT("Building the model failed: %s\n", e.what());
        delete net;
        return nullptr;
    }
}

}  // namespace ZAI_NS
