#pragma once
// Reading the stored reference vectors and comparing network outputs with them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace face_test {

inline const std::string kReferenceDir = std::string(ZELKA_TEST_SOURCE_DIR) + "/face_models/training/reference/";
inline constexpr int kReferenceCases = 4;

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

// The two instruction-set paths every network result must hold on.
enum class CpuPath { Avx2Fma, Sse };
inline const char* pathName(CpuPath p) { return p == CpuPath::Avx2Fma ? "AVX2+FMA" : "SSE"; }

}  // namespace face_test
