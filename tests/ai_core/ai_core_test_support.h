/*
 * Builds small records by hand and provides a layer and an environment that count their calls and
 * return preset results. A test makes records with makeDesc and modelOf, lets ProbeLayer and
 * ProbeEnv take the place of real ones, then reads the counters. Both probes can be given the same
 * events vector: a layer appends its position on forward and the environment appends -1 on a sync,
 * so 0, 1, -1, 2 means a sync between the second and third layer. The test owns that vector and
 * must keep it alive while the probes run.
 */
#pragma once

// Test-only layers and records for the runtime core tests.

#include <array>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/layer.h"
#include "core/layer_desc.h"
#include "core/net_builder.h"
#include "core/run_env.h"
#include "core/x86_run_env.h"

namespace zai = ZAI_NS;

namespace ai_core_test {

// Names fill the slots from index 0 in the order given. The caller keeps both lists within the
// slots the record has.
inline zai::LayerDesc makeDesc(const char* name, const char* type, std::initializer_list<const char*> blobs,
                               std::initializer_list<const char*> weights = {}) {
    zai::LayerDesc desc{};
    desc.name = name;
    desc.type = type;
    int i = 0;
    for (const char* b : blobs) desc.blobs[i++] = b;
    i = 0;
    for (const char* w : weights) desc.weights[i++] = w;
    return desc;
}

// A model reading blob "input" (h x w x 3) and giving blob "out".
inline zai::ModelRecords modelOf(std::span<const zai::WeightDesc> weights, std::span<const zai::LayerDesc> layers,
                                 uint32_t h, uint32_t w) {
    zai::ModelRecords model;
    model.weights = weights;
    model.layers = layers;
    model.inputName = "input";
    model.inputHeight = h;
    model.inputWidth = w;
    model.outputNames = {"out"};
    return model;
}

// Records what happens to it; optional fixed output shapes.
class ProbeLayer : public zai::Layer {
public:
    ProbeLayer(const zai::LayerDesc& desc, zai::TensorMap* blobs, zai::TensorMap* weightMap, int32_t nIn = -1,
               int32_t nOut = 1)
        : Layer("Unknown") {
        init(desc, blobs, weightMap, nIn, nOut, true);
    }
    // Has no parameters for the input and output counts, so the constructor defaults apply. A test
    // that needs other counts constructs the layer directly.
    static zai::Layer* create(const zai::LayerDesc* desc, zai::TensorMap* blobs, zai::TensorMap* weights) {
        return new ProbeLayer(*desc, blobs, weights);
    }

    // Preset shapes replace the base behaviour entirely. Surplus shapes are ignored, and outputs
    // without one keep the shape they had.
    bool reshape() override {
        if (outShapes.empty()) return Layer::reshape();
        for (size_t k = 0; k < outputs.size() && k < outShapes.size(); ++k) {
            const auto& s = outShapes[k];
            outputs[k]->setShape(s[0], s[1], s[2], s[3]);
        }
        return true;
    }
    bool prepare(zai::RunEnv* env) override {
        ++prepares;
        // The base still does its work, but its result is dropped so that prepareResult alone
        // decides success.
        Layer::prepare(env);
        return prepareResult;
    }
    bool forward(zai::RunEnv*) override {
        ++forwards;
        // Logged before the preset result is returned, so a forward told to fail still appears in
        // the order.
        if (events != nullptr) events->push_back(position);
        return forwardResult;
    }

    int prepares = 0;
    int forwards = 0;
    bool prepareResult = true;
    bool forwardResult = true;
    // Set by the test. Layers left at 0 cannot be told apart in events.
    int position = 0;
    std::vector<int>* events = nullptr;
    std::vector<std::array<uint32_t, 4>> outShapes;
};

// An x86 environment that counts its hooks.
struct ProbeEnv : public zai::x86::RunEnv {
    void periodicSync() override {
        // -1 cannot be confused with a layer as long as positions start at 0.
        if (events != nullptr) events->push_back(-1);
        ++syncs;
    }
    void beginPrepare(zai::TensorMap* w, zai::TensorMap* b) override {
        ++begins;
        beginWeights = w;
        beginBlobs = b;
    }
    bool finishRun(zai::Net*, uint64_t) override {
        ++finishRuns;
        return finishRunResult;
    }
    bool finishPrepare(zai::Net*, zai::TensorMap*) override {
        ++finishPrepares;
        return finishPrepareResult;
    }

    std::vector<int>* events = nullptr;
    int syncs = 0;
    int begins = 0;
    int finishRuns = 0;
    int finishPrepares = 0;
    bool finishRunResult = true;
    bool finishPrepareResult = true;
    zai::TensorMap* beginWeights = nullptr;
    zai::TensorMap* beginBlobs = nullptr;
};

}  // namespace ai_core_test
