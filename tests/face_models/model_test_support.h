#pragma once
// Reading the stored reference vectors and comparing network outputs with them.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace face_test {

inline const std::string kReferenceDir = std::string(ZELKA_TEST_SOURCE_DIR) + "/face_models/training/reference/";

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reference index (index.json); an empty object when it cannot be read.
inline const rapidjson::Document& referenceIndex() {
    static const rapidjson::Document doc = [] {
        const std::vector<uint8_t> text = readBytes(kReferenceDir + "index.json");
        rapidjson::Document d;
        d.Parse(reinterpret_cast<const char*>(text.data()), text.size());
        if (d.HasParseError() || !d.IsObject() || !d.HasMember("cases") || !d["cases"].IsArray()) d.SetObject();
        return d;
    }();
    return doc;
}

// Cases the index lists; 0 when it is missing, which the index test reports.
inline int referenceCaseCount() {
    const rapidjson::Document& doc = referenceIndex();
    return doc.HasMember("cases") ? static_cast<int>(doc["cases"].Size()) : 0;
}

inline std::vector<float> readFloats(const std::string& path) {
    const std::vector<uint8_t> bytes = readBytes(path);
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

inline std::string referencePath(int caseIndex, const char* vector, const char* type) {
    return kReferenceDir + "case" + std::to_string(caseIndex) + "_" + vector + "." + type;
}

// Equal within 1e-3 relative, or 1e-4 absolute near zero; absoluteFor(i),
// when given and nonzero, replaces the absolute bound of element i.
inline ::testing::AssertionResult closeToReference(const float* actual, const std::vector<float>& expected,
                                                   const std::string& what,
                                                   const std::function<double(size_t)>& absoluteFor = nullptr) {
    for (size_t i = 0; i < expected.size(); ++i) {
        const double e = expected[i], a = actual[i];
        const double err = std::fabs(a - e);
        const double wider = absoluteFor ? absoluteFor(i) : 0.0;
        const double absolute = wider > 0.0 ? wider : 1e-4;
        if (!(err <= absolute || err <= 1e-3 * std::fabs(e)))
            return ::testing::AssertionFailure() << what << "[" << i << "] = " << a << ", reference " << e;
    }
    return ::testing::AssertionSuccess();
}

// A model's weight rows over zeroed data of the same sizes (also room for
// the 32-bit rows); set() gives one row its own half values.
template <typename WeightDesc>
struct ZeroWeights {
    template <typename Rows>
    explicit ZeroWeights(const Rows& from) : rows(from.begin(), from.end()) {
        for (WeightDesc& row : rows) {
            storage.emplace_back(2 * size_t{row.dims[0]} * row.dims[1] * row.dims[2] * row.dims[3], 0);
            row.data = storage.back().data();
        }
    }
    // Row count of elements of the named row, to fill.
    uint16_t* row(const std::string& name, size_t* count) {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (name != rows[i].name) continue;
            *count = storage[i].size() / 2;
            return storage[i].data();
        }
        *count = 0;
        return nullptr;
    }
    std::vector<WeightDesc> rows;
    std::vector<std::vector<uint16_t>> storage;
};

// Every weight tensor of a built net holds its row's static data, borrowed,
// inside the embedded weight file and on a 128-byte boundary.
template <typename Net, typename Records>
void expectBorrowedWeights(Net& net, const Records& model, std::span<const uint8_t> blob, int halfSlot, int intSlot) {
    for (const auto& row : model.weights) {
        const auto& t = net.weights[row.name];
        const bool half = int(row.dtype) == halfSlot;
        EXPECT_EQ(half ? static_cast<const void*>(t.fp16) : static_cast<const void*>(t.i32), row.data) << row.name;
        EXPECT_EQ(t.borrowed[half ? halfSlot : intSlot], 1) << row.name;
        const auto* p = static_cast<const uint8_t*>(row.data);
        EXPECT_TRUE(p >= blob.data() && p < blob.data() + blob.size()) << row.name;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u) << row.name;
    }
}

// Whether the registry creates a "GlobalAveragePool" layer.
template <typename LayerDesc, typename TensorMap, typename Registry>
bool createsGlobalAveragePool(Registry& registry, uint32_t implId) {
    LayerDesc desc{};
    desc.name = "pool";
    desc.type = "GlobalAveragePool";
    desc.blobs[0] = "in";
    desc.blobs[1] = "out";
    TensorMap blobs, weights;
    auto* layer = registry.createLayer(implId, &desc, &blobs, &weights);
    const bool created = layer != nullptr;
    delete layer;
    return created;
}

// The two instruction-set paths every network result must hold on.
enum class CpuPath { Avx2Fma, Sse };
inline const char* pathName(CpuPath p) { return p == CpuPath::Avx2Fma ? "AVX2+FMA" : "SSE"; }

// Removes AVX, AVX2 and FMA for the SSE path, nothing for the AVX2+FMA one.
template <typename ScopedMask>
std::unique_ptr<ScopedMask> maskFor(CpuPath path) {
    typename ScopedMask::Mask m;
    if (path == CpuPath::Sse) m.avx = m.avx2 = m.fma = true;
    return std::make_unique<ScopedMask>(m);
}

}  // namespace face_test
