#pragma once

#include <cstdint>
#include <string>

#include "core/build_config.h"

namespace ZAI_NS {

// Where the CPU record reads its registers from; tests hand in recorded values.
class CpuidSource {
public:
    virtual ~CpuidSource() = default;
    // regs receives EAX, EBX, ECX, EDX.
    virtual void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) const = 0;
    // XCR0; only asked for when leaf 1 reports OSXSAVE.
    virtual uint64_t xgetbv0() const = 0;
};

// What the processor and the operating system offer, probed once per build.
class CpuInfo {
public:
    // Probes the processor this runs on.
    CpuInfo();
    explicit CpuInfo(const CpuidSource& source);

    // The process-wide record, or the test override while one is set.
    static const CpuInfo& instance();

    // Test seam: every predicate reads the override from its next call on.
    // Pass null to return to the probed record. The caller keeps it alive.
    static void setOverrideForTesting(const CpuInfo* info);

    int32_t maxBasicLeaf = 0;
    uint32_t maxExtendedLeaf = 0;
    std::string vendor;
    std::string brand;
    uint8_t isIntel = 0;
    uint8_t isAmd = 0;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t leaf7Ecx = 0;
    uint32_t leaf13Eax = 0;
    uint32_t leaf13Edx = 0;
    uint32_t ext1Ecx = 0;
    uint32_t ext1Edx = 0;
    uint8_t osSupportsAvx = 0;     // the OS saves the AVX register state
    uint8_t osSupportsAvx512 = 0;  // ... and the opmask and 512-bit state

private:
    void probe(const CpuidSource& source);
};

// Bits of the records the predicates look at.
namespace cpu_bits {
inline constexpr uint32_t kLeaf1EcxFma = 1u << 12;
inline constexpr uint32_t kLeaf1EcxOsxsave = 1u << 27;
inline constexpr uint32_t kLeaf1EcxAvx = 1u << 28;
inline constexpr uint32_t kLeaf1EcxF16c = 1u << 29;
inline constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;
inline constexpr uint32_t kLeaf7EbxAvx512f = 1u << 16;
inline constexpr uint32_t kLeaf7EbxAvx512bw = 1u << 30;
inline constexpr uint32_t kLeaf13EaxSseAvxState = (1u << 1) | (1u << 2);
}  // namespace cpu_bits

bool hasAvx2(const CpuInfo& info);
bool hasAvx512bw(const CpuInfo& info);
bool hasAvx2Fma(const CpuInfo& info);
bool hasAvx(const CpuInfo& info);
bool hasAvxFma(const CpuInfo& info);
bool hasF16c(const CpuInfo& info);

// The same tests on CpuInfo::instance(), evaluated at every call.
bool hasAvx2();
bool hasAvx512bw();
bool hasAvx2Fma();
bool hasAvx();
bool hasAvxFma();
bool hasF16c();

// Installs a copy of the probed record with the given features removed for its
// lifetime (never adds one the processor lacks). Tests use it to run the SSE,
// AVX, AVX2+FMA and scalar-conversion paths on any machine.
class ScopedCpuFeatureMask {
public:
    struct Mask {
        bool avx = false;  // clears AVX and OSXSAVE: nothing wide remains
        bool avx2 = false;
        bool fma = false;
        bool f16c = false;
        bool avx512 = false;  // clears AVX-512 F and BW
    };
    explicit ScopedCpuFeatureMask(Mask removed);
    explicit ScopedCpuFeatureMask(const CpuInfo& replacement);
    ~ScopedCpuFeatureMask();
    ScopedCpuFeatureMask(const ScopedCpuFeatureMask&) = delete;
    ScopedCpuFeatureMask& operator=(const ScopedCpuFeatureMask&) = delete;

private:
    CpuInfo info_;
    const CpuInfo* previous_;
};

}  // namespace ZAI_NS
