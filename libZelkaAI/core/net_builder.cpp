#include "core/net_builder.h"

#include <algorithm>
#include <exception>

#include "core/layer.h"
#include "core/layer_registry.h"
#include "core/net.h"
#include "core/x86_run_env.h"

namespace ZAI_NS {

Net* buildNet(const ModelRecords& model) {
    Net* net = nullptr;
    try {
        auto* env = new x86::RunEnv();
        net = new Net(env);
        for (const WeightDesc& desc : model.weights) {
            if (desc.name == nullptr) continue;
            Tensor& t = net->weights[desc.name];
            t.name = desc.name;
            t.setFromDesc(desc, nullptr, true);
        }
        if (!net->isInputName(model.inputName))
            net->inputNames.push_back(model.inputName);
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
        env->optimize(net);
        return net;
    } catch (const std::exception& e) {
        ZAI_PRINT("Building the model failed: %s\n", e.what());
        delete net;
        return nullptr;
    }
}

}  // namespace ZAI_NS
