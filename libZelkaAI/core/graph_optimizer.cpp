#include <map>

#include "core/layer.h"
#include "core/net.h"
#include "core/x86_run_env.h"

namespace ZAI_NS::x86 {

bool RunEnv::optimize(Net* net) {
    if (net == nullptr) return false;
    for (size_t i = 0; i < net->layers.size(); ++i) {
        Layer* layer = net->layers[i];
        layer->reshape();
        layer->index = static_cast<int32_t>(i);
    }
    for (Layer* layer : net->layers) layer->passMarker = 0;
    return true;
}

bool RunEnv::bypassLayer(Layer*) { return false; }

bool RunEnv::fuseActivationMul(Layer*, bool) { return false; }

bool RunEnv::fuseShuffleSplit2(Net*, Layer*, std::map<int32_t, Layer*>&, int32_t) { return false; }

}  // namespace ZAI_NS::x86
