/*
 * Builds layer records and tensors for the operator tests and repeats a test body on each
 * instruction-set tier the processor offers. A test describes a layer with Desc, loads inputs into
 * a tensor map with fill, and hands both to createLayer, which asks the registry for the x86
 * implementation. Results come back through values, and forEachTier runs the body under one
 * feature mask at a time.
 */
#pragma once

// Records, layers and instruction-set tiers for the operator tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_info.h"
#include "core/layer.h"
#include "core/layer_desc.h"
#include "core/layer_registry.h"
#include "core/tensor_map.h"
#include "core/x86_run_env.h"

namespace zai = ZAI_NS;

namespace ai_ops_test {

// A record whose strings live as long as the builder.
class Desc {
public:
    Desc(std::string type, std::initializer_list<std::string> blobs, std::initializer_list<std::string> weights = {},
         std::string name = "layer") {
        strings_.push_back(std::move(name));
        desc_.name = strings_.back().c_str();
        strings_.push_back(std::move(type));
        desc_.type = strings_.back().c_str();
        int i = 0;
        for (const std::string& b : blobs) {
            strings_.push_back(b);
            desc_.blobs[i++] = strings_.back().c_str();
        }
        i = 0;
        for (const std::string& w : weights) {
            strings_.push_back(w);
            desc_.weights[i++] = strings_.back().c_str();
        }
    }
    Desc& param(int slot, int32_t v) {
        desc_.params[slot] = v;
        return *this;
    }
    Desc& floatParam(int slot, float v) {
        desc_.setFloatParam(slot, v);
        return *this;
    }
    const zai::LayerDesc& get() const { return desc_; }

private:
    zai::LayerDesc desc_{};
    // A deque keeps existing elements in place on push_back, so the c_str() pointers already
    // stored in desc_ stay valid while more names are added.
    std::deque<std::string> strings_;
};

inline zai::Layer* createLayer(const Desc& d, zai::TensorMap& blobs, zai::TensorMap& weights) {
    return zai::LayerRegistry::instance().createLayer(zai::x86::RunEnv::kImplId, &d.get(), &blobs, &weights);
}

// A tensor with the given NHWC shape and values in plain layout.
inline zai::Tensor& fill(zai::TensorMap& map, const std::string& name, uint32_t n, uint32_t h, uint32_t w, uint32_t c,
                         const std::vector<float>& values) {
    zai::Tensor& t = map[name];
    t.name = name;
    t.setShape(n, h, w, c);
    t.layout = 0;
    float* p = t.fp32Data(0);
    // Copying stops at the shorter of the two lengths, so an empty list gives a tensor with shape
    // and storage but no values written.
    for (size_t i = 0; i < values.size() && i < t.count; ++i) p[i] = values[i];
    return t;
}

inline std::vector<float> randomValues(size_t n, uint32_t seed, float lo = -4.0f, float hi = 4.0f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

inline std::vector<float> values(const zai::Tensor& t) {
    const uint64_t n = t.packedCount != 0 ? t.packedCount : t.count;
    std::vector<float> v(n);
    // An empty tensor may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (n != 0) std::memcpy(v.data(), t.fp32, n * sizeof(float));
    return v;
}

// Comparing bit patterns tells +0 from -0 and lets equal NaNs match, which comparing floats would
// not.
inline uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The three instruction-set tiers a forward can take, forced through the
// CPU feature override; tiers the processor lacks are left out.
struct Tier {
    const char* name;
    zai::ScopedCpuFeatureMask::Mask removed;
};

inline std::vector<Tier> tiers() {
    std::vector<Tier> list;
    const zai::CpuInfo& cpu = zai::CpuInfo::instance();
    if (zai::hasAvx2Fma(cpu)) list.push_back({"avx2", {}});
    if (zai::hasAvx(cpu)) {
        zai::ScopedCpuFeatureMask::Mask m;
        m.avx2 = true;
        m.fma = true;
        list.push_back({"avx", m});
    }
    zai::ScopedCpuFeatureMask::Mask sse;
    sse.avx = true;
    // Added without a processor check, so the list is never empty.
    list.push_back({"sse", sse});
    return list;
}

inline void forEachTier(const std::function<void(const char*)>& body) {
    // The tier list is built once, before the first mask exists, so a mask cannot hide a later
    // tier.
    for (const Tier& t : tiers()) {
        zai::ScopedCpuFeatureMask mask(t.removed);
        body(t.name);
    }
}

}  // namespace ai_ops_test
