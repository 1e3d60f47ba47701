/*
 * Folds layers of a net into their neighbours by rewiring tensors. optimize walks the list in
 * order and tries at most one rule per layer, chosen by its type and the number of consumers of
 * its input. A rule sets passMarker or disabled on the layers it absorbs, and the walk skips
 * layers so marked. Absorbed layers stay in the list, while fused replacements wait in pending
 * until the walk is over.
 */
#include <algorithm>
#include <map>
#include <string>

#include "core/graph_rewrites.h"
#include "core/layer.h"
#include "core/layer_registry.h"
#include "core/net.h"
#include "core/x86_run_env.h"

namespace ZAI_NS::x86 {

namespace {

Tensor* firstInput(const Layer* layer) { return layer->inputs.empty() ? nullptr : layer->inputs[0]; }
Tensor* firstOutput(const Layer* layer) { return layer->outputs.empty() ? nullptr : layer->outputs[0]; }

bool contains(const std::vector<Layer*>& list, const Layer* layer) {
    return std::find(list.begin(), list.end(), layer) != list.end();
}

}  // namespace

bool RunEnv::optimize(Net* net) {
    if (net == nullptr) return false;
    std::vector<Layer*>& layers = net->layers;
    // Dims are set before any rule runs, because the Shuffle rule compares the h, w and c of the
    // Concat's two inputs.
    for (size_t i = 0; i < layers.size(); ++i) {
        layers[i]->reshape();
        layers[i]->index = static_cast<int32_t>(i);
    }

    // A rewrite that leaves a network output unwritten, or overwrites it in
    // place, would hand the caller a wrong result: such layers keep their turn
    // but are left as they are.
    auto isOutput = [net](const Tensor* t) { return t != nullptr && net->isOutputName(t->name); };
    // The activation-times-input rule stops writing L's output and the Mul's,
    // and runs L in place on its input.
    auto mulFusionTouchesOutput = [&isOutput](const Layer* layer, const Tensor* x) {
        if (isOutput(x) || isOutput(firstOutput(layer))) return true;
        for (const Layer* reader : x->consumers) {
            if (reader != layer && reader != nullptr && isOutput(firstOutput(reader))) return true;
        }
        return false;
    };
    std::map<int32_t, Layer*> pending;
    for (size_t i = 0; i < layers.size(); ++i) {
        Layer* layer = layers[i];
        if (layer->passMarker != 0 || layer->disabled != 0) continue;
        Tensor* x = firstInput(layer);
        const size_t readers = x != nullptr ? x->consumers.size() : 0;
        const bool isActivation = dynamic_cast<core::ActivationRewrite*>(layer) != nullptr;
        if (readers == 1 && isActivation) {
            if (!isOutput(x)) bypassLayer(layer);
        } else if (readers == 2 && layer->type == "Sigmoid") {
            if (!mulFusionTouchesOutput(layer, x)) fuseActivationMul(layer, false);
#if ZAI_BUILD == 2
        } else if (readers == 2 && layer->type == "HardSigmoid") {
            if (!mulFusionTouchesOutput(layer, x)) fuseActivationMul(layer, true);
#endif
        } else if (layer->type == "Shuffle") {
            if (!isOutput(x) && !isOutput(firstOutput(layer)))
                fuseShuffleSplit2(net, layer, pending, static_cast<int32_t>(i));
        } else if (readers == 1 && layer->type == "Dequantize" && !isOutput(x)) {
            Layer* producer = x->producer;
            auto* fusion = dynamic_cast<core::DequantizeFusion*>(producer);
            Tensor* y = firstOutput(layer);
            if (fusion != nullptr && y != nullptr) {
                fusion->fuseDequantize();
                // The producer now writes y itself. The disabled Dequantize takes x as its output,
                // so it no longer claims y.
                producer->replaceOutput(x, y);
                y->producer = producer;
                layer->replaceOutput(y, x);
                layer->disabled = 1;
                layer->passMarker = 1;
            }
        }
    }

    int32_t inserted = 0;
    // Keys are positions from before any insertion and come in ascending order, so each one shifts
    // by the layers already inserted. With keys 3 and 7, the first layer goes in at 3 and the
    // second at 7 + 1 = 8.
    for (const auto& entry : pending) {
        const int32_t at = std::clamp<int32_t>(entry.first + inserted, 0, static_cast<int32_t>(layers.size()));
        layers.insert(layers.begin() + at, entry.second);
        ++inserted;
    }
    for (Layer* layer : layers) layer->passMarker = 0;
    return true;
}

// Turns an activation into an in-place follower of the layer that produces its input x. Afterwards
// the producer writes y, the activation both reads and writes y, and x is no longer written. A
// false result means that nothing was changed.
bool RunEnv::bypassLayer(Layer* layer) {
    Tensor* x = firstInput(layer);
    Tensor* y = firstOutput(layer);
    if (x == nullptr || y == nullptr || x == y) return false;
    Layer* producer = x->producer;
    if (producer == nullptr) return false;
    // Another follower already works in place on X: moving the producer's
    // write to Y would leave that follower on a tensor nobody writes.
    for (const Layer* follower : producer->followers) {
        // Take two activations in a row behind one producer. The first is bypassed and then works
        // in place on the tensor the second reads, so the second matches here and is left as it
        // is.
        if (follower != layer && firstInput(follower) == x && firstOutput(follower) == x) return false;
    }
    if (!contains(producer->followers, layer)) producer->followers.push_back(layer);
    producer->replaceOutput(x, y);
    layer->replaceInput(x, y);
    y->producer = producer;
    layer->passMarker = 1;
    return true;
}

// Replaces y = act(x) and z = x * y by one activation that overwrites x with the product. The Mul
// may come before or after the activation among x's first two consumers, and it must be y's first
// consumer. The tests precede the first change, so a false result leaves the graph as it was.
bool RunEnv::fuseActivationMul(Layer* activation, bool hard) {
    auto* rewrite = dynamic_cast<core::ActivationRewrite*>(activation);
    if (rewrite == nullptr) return false;
    Layer* act = activation;
    Tensor* x = firstInput(act);
    Tensor* y = firstOutput(act);
    if (x == nullptr || y == nullptr || x == y || x->consumers.empty()) return false;
    Layer* mul = x->consumers[0];
    if (mul == act) {
        if (x->consumers.size() < 2) return false;
        mul = x->consumers[1];
    }
    if (y->consumers.empty() || y->consumers[0] != mul || mul->type != "Mul" || mul->passMarker != 0) return false;
    mul->disabled = 1;
    act->replaceOutput(y, x);
    rewrite->runAsSwish(hard);
    Tensor* z = firstOutput(mul);
    if (z != nullptr) {
        // The readers of the product now read X: they join X's readers so the
        // memory plan keeps X alive until the last of them.
        const std::vector<Layer*> readers = z->consumers;
        for (Layer* reader : readers) {
            // replaceInput swaps one slot per call. A reader using z twice is listed twice by a
            // linking init, so both slots change, while x lists that reader once.
            reader->replaceInput(z, x);
            if (!contains(x->consumers, reader)) x->consumers.push_back(reader);
        }
        z->consumers.clear();
    }
    mul->passMarker = 1;
    act->passMarker = 1;
    return true;
}

// Merges Concat, Shuffle and Split into one layer that reads the Concat's inputs and writes the
// Split's outputs. The two tensors in between lose their writer, so each must have exactly one
// reader.
bool RunEnv::fuseShuffleSplit2(Net* net, Layer* shuffleLayer, std::map<int32_t, Layer*>& pending, int32_t position) {
    auto* rewrite = dynamic_cast<core::ShuffleRewrite*>(shuffleLayer);
    if (net == nullptr || rewrite == nullptr) return false;
    Layer* shuffle = shuffleLayer;
    Tensor* in = firstInput(shuffle);
    Tensor* out = firstOutput(shuffle);
    if (in == nullptr || out == nullptr || in->consumers.size() != 1 || out->consumers.size() != 1) return false;
    Layer* concat = in->producer;
    Layer* split = out->consumers[0];
    if (concat == nullptr || concat->type != "Concat" || concat->inputs.size() != 2) return false;
    if (split == nullptr || split->type != "Split" || split->outputs.size() != 2) return false;
    // Only what the fused kernel computes: two inputs of one shape and a group
    // count of 2 or the channel count.
    const Tensor* a = concat->inputs[0];
    const Tensor* b = concat->inputs[1];
    if (a == nullptr || b == nullptr || a->h != b->h || a->w != b->w || a->c != b->c ||
        !rewrite->fusedSplitComputes(static_cast<int32_t>(a->c)))
        return false;

    // One entry per position; the Shuffle at a position is visited once.
    if (pending.find(position) != pending.end()) return false;

    // desc holds only pointers, so this string must live until createLayer returns.
    const std::string fusedName = shuffle->name + "_ShuffleSplit2";
    LayerDesc desc{};
    desc.name = fusedName.c_str();
    desc.type = "ShuffleSplit2";
    desc.params[0] = rewrite->shuffleGroups();
    desc.blobs[0] = concat->inputs[0]->name.c_str();
    desc.blobs[1] = concat->inputs[1]->name.c_str();
    desc.blobs[2] = split->outputs[0]->name.c_str();
    desc.blobs[3] = split->outputs[1]->name.c_str();
    Layer* fused = LayerRegistry::instance().createLayer(implId(), &desc, &net->blobs, &net->weights);
    // Nothing has been rewired yet, so if no layer can be created the three original layers stay
    // in use.
    if (fused == nullptr) return false;
    pending.emplace(position, fused);
    for (Tensor* t : {concat->inputs[0], concat->inputs[1]}) replaceConsumer(t, concat, fused);
    for (Tensor* t : {split->outputs[0], split->outputs[1]}) t->producer = fused;
    concat->disabled = 1;
    split->disabled = 1;
    shuffle->passMarker = 1;
    shuffle->disabled = 1;
    return true;
}

}  // namespace ZAI_NS::x86
