/*
 * Holds a network through its life: it owns the layers, the tensors and the environment, prepares
 * them once and then runs the layers in list order. prepare guards prepareOnce, which brings the
 * weights to the environment's element type, prepares the layers, plans memory and records the
 * outcome in prepared, ready and prepareResult_. run refuses to start until ready is set, then
 * calls forward layer by layer, with timing, dumps and syncs around it. clear drops layers and
 * tensors and resets those flags.
 */
#include "core/net.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/layer.h"
#include "core/memory_planner.h"
#include "core/scoped_cost_timer.h"

namespace ZAI_NS {

// The zero tensor enters weights before any model record is read, so buildNet's duplicate check
// also rejects a record that uses its name.
Net::Net(RunEnv* runEnv) {
    // Bias of convolutions whose record names none.
    Tensor& zero = weights[kZeroTensorName];
    zero.name = kZeroTensorName;
    zero.setShape(1, 1, 1, 1024);
    zero.layout = 0;
    zero.fp32Data(0);
    env = runEnv;
}

// Layers hold pointers to tensors inside these maps, so they are deleted before the maps are
// emptied; the environment goes last.
Net::~Net() {
    deleteLayers();
    blobs.clear();
    weights.clear();
    delete env;
    env = nullptr;
}

// Emptying the list after the deletes keeps a later call, such as the destructor's after clear,
// from deleting the same layers again.
void Net::deleteLayers() {
    for (Layer* layer : layers) delete layer;
    layers.clear();
}

bool Net::clear() {
    deleteLayers();
    blobs.clear();
    weights.clear();
    // An emptied net must not report a successful run.
    ready = 0;
    // With prepared back at 0, a later prepare does its work again instead of returning the stored
    // result. The environment, the name lists and the totals are kept.
    prepared = 0;
    prepareResult_ = false;
    return true;
}

bool Net::reserved4() { return true; }

Net* Net::reserved5() { return this; }

bool Net::isInputName(const std::string& name) const {
    return std::find(inputNames.begin(), inputNames.end(), name) != inputNames.end();
}

bool Net::isOutputName(const std::string& name) const {
    return std::find(outputNames.begin(), outputNames.end(), name) != outputNames.end();
}

// A name already listed is dropped, so outputNames keeps the order of first mention.
void Net::addOutput(std::string outputName) {
    if (!isOutputName(outputName)) outputNames.push_back(std::move(outputName));
}

// Returns the first layer whose name matches exactly. On a miss the result is null and *position
// is left untouched.
Layer* Net::findLayer(std::string layerName, uint32_t* position) const {
    for (size_t i = 0; i < layers.size(); ++i) {
        if (layers[i]->name == layerName) {
            if (position != nullptr) *position = static_cast<uint32_t>(i);
            return layers[i];
        }
    }
    return nullptr;
}

// A missing environment or a thrown std::exception returns false without setting prepared, so the
// next call tries again; a result is only stored once prepareOnce reaches its end.
bool Net::prepare(TensorMap* weightMap, TensorMap* blobMap) {
    // Later calls report what the one real preparation gave.
    if (prepared != 0) return prepareResult_;
    if (env == nullptr) {
        ZAI_PRINT("Net has no run environment.\n");
        return false;
    }
    try {
        return prepareOnce(weightMap, blobMap);
    } catch (const std::exception& e) {
        ZAI_PRINT("Net prepare failed: %s\n", e.what());
        return false;
    }
}

bool Net::prepareOnce(TensorMap* weightArg, TensorMap* blobArg) {
    TensorMap* w = weightArg != nullptr ? weightArg : &weights;
    TensorMap* b = blobArg != nullptr ? blobArg : &blobs;
    // The environment gets the arguments as passed, null included, not the resolved w and b.
    env->beginPrepare(weightArg, blobArg);
    for (Layer* layer : layers) layer->passMarker = 0;

    // Gives each weight a buffer of the environment's element type before the layers are prepared.
    // A tensor that already has that buffer is not converted again.
    for (auto& entry : *w) {
        Tensor& t = entry.second;
        if (env->fp16Mode != 0) {
            if (t.fp16 == nullptr) t.fp32ToFp16();
        } else if (t.fp32 == nullptr) {
            t.fp16ToFp32();
        }
    }

    bool result = true;
    totalFlops = 0;
    totalBytes = 0;
    for (Layer* layer : layers) {
        if (layer->disabled != 0) continue;
        // The call stands left of &&, so one failing layer does not keep the later ones from being
        // prepared and counted in the totals.
        result = layer->prepare(env) && result;
        totalFlops += layer->flops;
        totalBytes += layer->bytes;
    }

    {
        // The inner scope ends the planner's life before afterMemoryPlan is called.
        MemoryPlanner planner(this, env->fp16Mode != 0);
        if (!planner.plan()) {
#if ZAI_BUILD == 2
            return false;
#else
            ZAI_PRINT(
                "\n*********************************Memomy Plan Failed"
                "************************************************\n");
#endif
        }
    }
    env->afterMemoryPlan();
    // finishPrepare is called even when a layer failed, again because it stands left of &&. ready
    // is set only if the layers and this step all succeeded.
    result = env->finishPrepare(this, b) && result;
    prepared = 1;
    ready = result ? 1 : 0;
    prepareResult_ = result;
    return result;
}

bool Net::run(uint64_t arg) {
    if (ready == 0 || env == nullptr) {
        ZAI_PRINT("Not ready to run!\n");
        return false;
    }
    ScopedCostTimer timer("Net run", false, false);
    bool result = true;
    const size_t layerCount = layers.size();
    for (size_t i = 0; i < layerCount; ++i) {
        Layer* layer = layers[i];
        if (layer->disabled != 0 || layer->applied != 0) continue;
        // The label is only put together when timing or a dump may use it; otherwise it stays an
        // empty string.
        std::string label;
        if (layerTiming != 0 || dumpEnabled != 0 || dumpAll != 0) label = layerLabel(layer);
        const bool timed = env->noInstrumentation == 0 && layerTiming != 0;
        if (timed) timer.restart(label);
        if (layer->disabled == 0) {
            // ok stays false when forward throws, so an exception counts as a failed layer. The
            // loop still goes on to the remaining layers, and the failure shows in the final
            // result.
            bool ok = false;
            try {
                ok = layer->forward(env);
            } catch (const std::exception& e) {
                ZAI_PRINT("Layer %s failed: %s\n", layer->name.c_str(), e.what());
            }
            result = ok && result;
        }
        if (timed) {
            // syncLayer comes before the timer is read, so the time it takes counts towards this
            // layer.
            env->syncLayer();
            const float ms = timer.record();
            ZAI_PRINT("%-80s cost:  %-10fms\n", timer.name.c_str(), static_cast<double>(ms));
        }
        // finalDumpOnly holds back the dumps inside the loop unless dumpAll is set. dumpLayer
        // itself checks whether this layer was asked for.
        if (env->finalDumpOnly == 0 || dumpAll != 0) dumpLayer(layer, label);
        // With 20 layers this follows those at index 8 and 16. The index counts skipped layers
        // too, and a skipped layer at such an index leaves its sync out, because continue comes
        // first.
        if (i != 0 && i % 8 == 0) env->periodicSync();
    }
    env->finishRun(this, arg);
    // In this mode only the first entry of dumpNames is looked up, after finishRun, and dumpLayer
    // still applies its own flags.
    if (env->finalDumpOnly != 0 && !dumpNames.empty()) {
        Layer* layer = findLayer(dumpNames.front());
        if (layer != nullptr) dumpLayer(layer, layerLabel(layer));
    }
    return result;
}

}  // namespace ZAI_NS
