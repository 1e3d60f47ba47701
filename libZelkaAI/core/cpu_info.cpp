/*
 * Reads the processor's CPUID registers into a record and answers feature questions from it. A
 * CpuidSource supplies the registers, probe() stores them, and the predicates combine the stored
 * feature bits with the state the operating system saves. The predicates without arguments go
 * through instance(), which prefers a process-wide override to the probed record.
 * ScopedCpuFeatureMask swaps that override in and puts the former one back.
 */
#include "core/cpu_info.h"

#include <cpuid.h>

#include <atomic>
#include <cstring>

namespace ZAI_NS {
namespace {

class HardwareCpuid final : public CpuidSource {
public:
    void cpuid(uint32_t leaf, uint32_t subleaf, uint32_t regs[4]) const override {
        unsigned a = 0, b = 0, c = 0, d = 0;
        __cpuid_count(leaf, subleaf, a, b, c, d);
        regs[0] = a;
        regs[1] = b;
        regs[2] = c;
        regs[3] = d;
    }
    // Only called after OSXSAVE was seen, so the instruction exists.
    uint64_t xgetbv0() const override {
        // ECX = 0 selects XCR0, which comes back split across EDX and EAX.
        uint32_t lo = 0, hi = 0;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        return (static_cast<uint64_t>(hi) << 32) | lo;
    }
};

// Null means no override. The pointer is not owned; the release store and acquire loads let a
// thread that sees it also see the filled record.
std::atomic<const CpuInfo*> g_override{nullptr};

}  // namespace

CpuInfo::CpuInfo() { probe(HardwareCpuid()); }

CpuInfo::CpuInfo(const CpuidSource& source) { probe(source); }

// Leaves above the reported maximum are skipped, since Intel processors answer them with another
// leaf's data. Their fields stay 0, which the predicates read as absent.
void CpuInfo::probe(const CpuidSource& source) {
    uint32_t r[4] = {0, 0, 0, 0};
    source.cpuid(0, 0, r);
    maxBasicLeaf = static_cast<int32_t>(r[0]);
    char text[13] = {};
    // The vendor text lies in EBX, EDX, ECX order: "Genu", "ineI", "ntel".
    std::memcpy(text, &r[1], 4);
    std::memcpy(text + 4, &r[3], 4);
    std::memcpy(text + 8, &r[2], 4);
    vendor.assign(text, 12);
    if (vendor == "GenuineIntel") {
        isIntel = 1;
    } else if (vendor == "AuthenticAMD") {
        isAmd = 1;
    }
    if (maxBasicLeaf >= 1) {
        source.cpuid(1, 0, r);
        leaf1Ecx = r[2];
        leaf1Edx = r[3];
    }
    if (maxBasicLeaf >= 7) {
        source.cpuid(7, 0, r);
        leaf7Ebx = r[1];
        leaf7Ecx = r[2];
    }
    if (maxBasicLeaf >= 13) {
        source.cpuid(13, 0, r);
        leaf13Eax = r[0];
        leaf13Edx = r[3];
    }
    source.cpuid(0x80000000u, 0, r);
    maxExtendedLeaf = r[0];
    if (maxExtendedLeaf >= 0x80000001u) {
        source.cpuid(0x80000001u, 0, r);
        ext1Ecx = r[2];
        ext1Edx = r[3];
    }
    if (maxExtendedLeaf >= 0x80000004u) {
        // Three leaves of 16 bytes fill 48; the last byte stays zero as terminator.
        char brandText[49] = {};
        for (uint32_t i = 0; i < 3; ++i) {
            source.cpuid(0x80000002u + i, 0, r);
            std::memcpy(brandText + 16 * i, r, 16);
        }
        brand = brandText;  // up to the first zero byte
    }
    // The OS saves the XMM and YMM state when it enabled XSAVE and set both
    // bits in XCR0.
    if ((leaf1Ecx & cpu_bits::kLeaf1EcxOsxsave) != 0) {
        const uint64_t xcr0 = source.xgetbv0();
        // An XCR0 of 0xe7 sets both flags, 0x07 only the AVX one, and 0x03 neither.
        osSupportsAvx = (xcr0 & 6) == 6 ? 1 : 0;
        // Opmask, upper halves of ZMM0-15 and ZMM16-31.
        osSupportsAvx512 = osSupportsAvx != 0 && (xcr0 & 0xe0) == 0xe0 ? 1 : 0;
    }
}

const CpuInfo& CpuInfo::instance() {
    const CpuInfo* forced = g_override.load(std::memory_order_acquire);
    if (forced != nullptr) return *forced;
    static const CpuInfo probed;
    return probed;
}

void CpuInfo::setOverrideForTesting(const CpuInfo* info) { g_override.store(info, std::memory_order_release); }

namespace {
// OSXSAVE is tested again because a feature mask clears that bit in its copy but leaves
// osSupportsAvx set.
bool wideStateSaved(const CpuInfo& info) {
    return info.osSupportsAvx != 0 && (info.leaf1Ecx & cpu_bits::kLeaf1EcxOsxsave) != 0 &&
           (info.leaf13Eax & cpu_bits::kLeaf13EaxSseAvxState) == cpu_bits::kLeaf13EaxSseAvxState;
}
}  // namespace

bool hasAvx2(const CpuInfo& info) { return wideStateSaved(info) && (info.leaf7Ebx & cpu_bits::kLeaf7EbxAvx2) != 0; }

// This does not imply hasAvx2(): a mask may remove AVX2 alone, so code needing both must test
// both.
bool hasAvx512bw(const CpuInfo& info) {
    constexpr uint32_t kBits = cpu_bits::kLeaf7EbxAvx512f | cpu_bits::kLeaf7EbxAvx512bw;
    return wideStateSaved(info) && info.osSupportsAvx512 != 0 && (info.leaf7Ebx & kBits) == kBits;
}

bool hasAvx2Fma(const CpuInfo& info) { return hasAvx2(info) && (info.leaf1Ecx & cpu_bits::kLeaf1EcxFma) != 0; }

bool hasAvx(const CpuInfo& info) { return wideStateSaved(info) && (info.leaf1Ecx & cpu_bits::kLeaf1EcxAvx) != 0; }

bool hasAvxFma(const CpuInfo& info) { return hasAvx(info) && (info.leaf1Ecx & cpu_bits::kLeaf1EcxFma) != 0; }

bool hasF16c(const CpuInfo& info) { return (info.leaf1Ecx & cpu_bits::kLeaf1EcxF16c) != 0 && hasAvx(info); }

bool hasAvx2() { return hasAvx2(CpuInfo::instance()); }
bool hasAvx512bw() { return hasAvx512bw(CpuInfo::instance()); }
bool hasAvx2Fma() { return hasAvx2Fma(CpuInfo::instance()); }
bool hasAvx() { return hasAvx(CpuInfo::instance()); }
bool hasAvxFma() { return hasAvxFma(CpuInfo::instance()); }
bool hasF16c() { return hasF16c(CpuInfo::instance()); }

// The copy starts from the record now in force, so nested masks add up. previous_ keeps the raw
// override, null included, for the destructor.
ScopedCpuFeatureMask::ScopedCpuFeatureMask(Mask removed)
    : info_(CpuInfo::instance()), previous_(g_override.load(std::memory_order_acquire)) {
    if (removed.avx) info_.leaf1Ecx &= ~(cpu_bits::kLeaf1EcxAvx | cpu_bits::kLeaf1EcxOsxsave);
    if (removed.avx2) info_.leaf7Ebx &= ~cpu_bits::kLeaf7EbxAvx2;
    if (removed.fma) info_.leaf1Ecx &= ~cpu_bits::kLeaf1EcxFma;
    if (removed.f16c) info_.leaf1Ecx &= ~cpu_bits::kLeaf1EcxF16c;
    if (removed.avx512) info_.leaf7Ebx &= ~(cpu_bits::kLeaf7EbxAvx512f | cpu_bits::kLeaf7EbxAvx512bw);
    CpuInfo::setOverrideForTesting(&info_);
}

// Takes the replacement as it stands, so it may report features the processor lacks.
ScopedCpuFeatureMask::ScopedCpuFeatureMask(const CpuInfo& replacement)
    : info_(replacement), previous_(g_override.load(std::memory_order_acquire)) {
    CpuInfo::setOverrideForTesting(&info_);
}

// Nested masks must end in reverse order, or the override would point into a destroyed one.
ScopedCpuFeatureMask::~ScopedCpuFeatureMask() { CpuInfo::setOverrideForTesting(previous_); }

}  // namespace ZAI_NS
