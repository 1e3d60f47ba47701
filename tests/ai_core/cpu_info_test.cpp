/*
 * Feeds scripted CPUID answers to CpuInfo and checks what the feature predicates conclude from
 * them, so those results do not depend on the processor running the tests. makeInfo turns a
 * Features description into leaves 0, 1, 7 and 13 plus XCR0 of a RecordedCpuid, which the CpuInfo
 * constructor then probes. A predicate given a record judges that record. Called without one it
 * reads the current process-wide record, which a ScopedCpuFeatureMask replaces or narrows until
 * the guard goes out of scope.
 */
#include "core/cpu_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace zai = ZAI_NS;
namespace bits = zai::cpu_bits;

namespace {

// Recorded CPUID answers; a leaf that is not listed reads as zeros.
class RecordedCpuid final : public zai::CpuidSource {
public:
    // The subleaf is ignored, so a recorded leaf answers the same for whichever subleaf is asked.
    void cpuid(uint32_t leaf, uint32_t, uint32_t regs[4]) const override {
        auto found = leaves.find(leaf);
        for (int i = 0; i < 4; ++i) regs[i] = found != leaves.end() ? found->second[i] : 0;
    }
    uint64_t xgetbv0() const override { return xcr0; }

    void setVendor(const char* text, uint32_t maxLeaf) {
        // CPUID leaf 0 spreads the vendor text over EBX, EDX, ECX in that order, while the array
        // runs EAX, EBX, ECX, EDX. "GenuineIntel" therefore puts "Genu" in r[1], "ineI" in r[3]
        // and "ntel" in r[2]. The text must hold at least 12 characters.
        uint32_t r[4] = {maxLeaf, 0, 0, 0};
        std::memcpy(&r[1], text, 4);
        std::memcpy(&r[3], text + 4, 4);
        std::memcpy(&r[2], text + 8, 4);
        leaves[0] = {r[0], r[1], r[2], r[3]};
    }

    std::map<uint32_t, std::array<uint32_t, 4>> leaves;
    uint64_t xcr0 = 0;
};

// The defaults describe a machine where the AVX, F16C, FMA and AVX2 predicates all hold, so a test
// changes only the field it is about.
struct Features {
    uint32_t maxLeaf = 13;
    bool osxsave = true, avx = true, fma = true, f16c = true, avx2 = true, leaf13 = true;
    uint64_t xcr0 = 7;
    uint32_t leaf7EbxMore = 0;  // further leaf 7 EBX bits
};

zai::CpuInfo makeInfo(const Features& f) {
    RecordedCpuid source;
    source.setVendor("GenuineIntel", f.maxLeaf);
    uint32_t ecx = 0;
    if (f.osxsave) ecx |= bits::kLeaf1EcxOsxsave;
    if (f.avx) ecx |= bits::kLeaf1EcxAvx;
    if (f.fma) ecx |= bits::kLeaf1EcxFma;
    if (f.f16c) ecx |= bits::kLeaf1EcxF16c;
    source.leaves[1] = {0, 0, ecx, 0};
    source.leaves[7] = {0, (f.avx2 ? bits::kLeaf7EbxAvx2 : 0u) | f.leaf7EbxMore, 0, 0};
    // EAX of leaf 13 tells which register states the processor can save: 7 is x87, SSE and AVX, 1
    // is x87 alone. It is independent of xcr0, which tells what the operating system has enabled.
    source.leaves[13] = {f.leaf13 ? 7u : 1u, 0, 0, 0};
    source.xcr0 = f.xcr0;
    return zai::CpuInfo(source);
}

TEST(CpuInfoPredicates, FollowTheInjectedRecord) {
    struct Case {
        const char* name;
        Features f;
        bool avx2Fma, avx, avxFma, f16c;
    };
    Features all;
    Features oldOs = all;
    oldOs.xcr0 = 1;  // the OS does not save the YMM state
    Features noXsave = all;
    noXsave.osxsave = false;
    Features noLeaf13 = all;
    // makeInfo still records leaf 13 with the AVX bit set, so this row passes only if the probe
    // respects the maximum leaf.
    noLeaf13.maxLeaf = 7;
    Features noYmmState = all;
    noYmmState.leaf13 = false;
    Features avx2NoAvxBit = all;
    // hasAvx2Fma does not look at the AVX bit of leaf 1, while hasAvx, hasAvxFma and hasF16c need
    // it. The row for this record pins that difference.
    avx2NoAvxBit.avx = false;
    Features avxOnly = all;
    avxOnly.fma = false;
    avxOnly.avx2 = false;
    Features noF16c = all;
    noF16c.f16c = false;
    Features noFma = all;
    noFma.fma = false;
    const Case cases[] = {
        {"everything", all, true, true, true, true},
        {"old operating system", oldOs, false, false, false, false},
        {"no OSXSAVE", noXsave, false, false, false, false},
        {"leaf 13 not reported", noLeaf13, false, false, false, false},
        {"leaf 13 without AVX state", noYmmState, false, false, false, false},
        {"AVX2 without the AVX bit", avx2NoAvxBit, true, false, false, false},
        {"AVX only", avxOnly, false, true, false, true},
        {"no F16C", noF16c, true, true, true, false},
        {"no FMA", noFma, false, true, false, true},
    };
    for (const Case& c : cases) {
        const zai::CpuInfo info = makeInfo(c.f);
        EXPECT_EQ(zai::hasAvx2Fma(info), c.avx2Fma) << c.name;
        EXPECT_EQ(zai::hasAvx(info), c.avx) << c.name;
        EXPECT_EQ(zai::hasAvxFma(info), c.avxFma) << c.name;
        EXPECT_EQ(zai::hasF16c(info), c.f16c) << c.name;
    }
}

TEST(CpuInfoPredicates, Avx2AndAvx512bwFollowTheInjectedRecord) {
    constexpr uint32_t kF = bits::kLeaf7EbxAvx512f, kBw = bits::kLeaf7EbxAvx512bw;
    constexpr uint64_t kZmmState = 0xe7;  // x87, SSE, AVX, opmask, both ZMM halves
    struct Case {
        const char* name;
        bool avx2;
        uint32_t more;
        uint64_t xcr0;
        bool expectAvx2, expectAvx512bw;
    };
    const Case cases[] = {
        {"AVX2 and AVX-512 F, BW with the ZMM state", true, kF | kBw, kZmmState, true, true},
        {"OS saves only the YMM state", true, kF | kBw, 7, true, false},
        {"OS saves the opmask but not ZMM", true, kF | kBw, 0x27, true, false},
        {"F without BW", true, kF, kZmmState, true, false},
        {"BW without F", true, kBw, kZmmState, true, false},
        {"AVX2 alone", true, 0, kZmmState, true, false},
        {"AVX-512 without the AVX2 bit", false, kF | kBw, kZmmState, false, true},
        {"old operating system", true, kF | kBw, 1, false, false},
    };
    for (const Case& c : cases) {
        Features f;
        f.avx2 = c.avx2;
        f.leaf7EbxMore = c.more;
        f.xcr0 = c.xcr0;
        const zai::CpuInfo info = makeInfo(f);
        EXPECT_EQ(zai::hasAvx2(info), c.expectAvx2) << c.name;
        EXPECT_EQ(zai::hasAvx512bw(info), c.expectAvx512bw) << c.name;
    }
    // The mask takes AVX-512 away and leaves AVX2.
    Features everything;
    everything.leaf7EbxMore = kF | kBw;
    everything.xcr0 = kZmmState;
    const zai::ScopedCpuFeatureMask replaced(makeInfo(everything));
    EXPECT_TRUE(zai::hasAvx512bw());
    {
        // A true field means the feature is taken away. This guard works on top of the replaced
        // record, and its end brings that record back rather than the probed one.
        const zai::ScopedCpuFeatureMask noAvx512({.avx512 = true});
        EXPECT_FALSE(zai::hasAvx512bw());
        EXPECT_TRUE(zai::hasAvx2());
    }
    EXPECT_TRUE(zai::hasAvx512bw());
}

TEST(CpuInfoProbe, VendorBrandAndLeavesReadAsRecorded) {
    struct Case {
        const char* vendor;
        bool intel, amd;
    };
    // The third vendor is neither of the two known ones, so both flags must stay clear.
    const Case cases[] = {{"GenuineIntel", true, false}, {"AuthenticAMD", false, true}, {"HygonGenuine", false, false}};
    for (const Case& c : cases) {
        RecordedCpuid source;
        source.setVendor(c.vendor, 1);
        source.leaves[1] = {0, 0, 0x11u, 0x22u};
        source.leaves[7] = {0, 0x33u, 0, 0};  // above the maximum leaf: not read
        // Announces extended leaves up to 0x80000004. Without it the brand leaves 0x80000002 to
        // 0x80000004 would count as absent.
        source.leaves[0x80000000u] = {0x80000004u, 0, 0, 0};
        source.leaves[0x80000001u] = {0, 0, 0x44u, 0x55u};
        const char brand[] = "Recorded Test Processor @ 1.00GHz";
        // The brand fills three leaves of 16 bytes. The text takes 33 characters and the rest
        // stays zero, so the probed brand must end at the first zero byte to compare equal.
        char text[48] = {};
        std::memcpy(text, brand, sizeof brand);
        for (uint32_t i = 0; i < 3; ++i) {
            std::array<uint32_t, 4> r;
            std::memcpy(r.data(), text + 16 * i, 16);
            source.leaves[0x80000002u + i] = r;
        }
        const zai::CpuInfo info(source);
        EXPECT_EQ(info.vendor, c.vendor);
        EXPECT_EQ(info.isIntel != 0, c.intel) << c.vendor;
        EXPECT_EQ(info.isAmd != 0, c.amd) << c.vendor;
        EXPECT_EQ(info.maxBasicLeaf, 1);
        EXPECT_EQ(info.leaf1Ecx, 0x11u);
        EXPECT_EQ(info.leaf1Edx, 0x22u);
        EXPECT_EQ(info.leaf7Ebx, 0u);
        EXPECT_EQ(info.ext1Ecx, 0x44u);
        EXPECT_EQ(info.ext1Edx, 0x55u);
        EXPECT_EQ(info.brand, brand);
        EXPECT_EQ(info.osSupportsAvx, 0);  // no OSXSAVE: XCR0 is never asked
    }
}

TEST(CpuInfoOverride, PredicatesReadTheOverrideAtEveryCall) {
    const bool realF16c = zai::hasF16c();
    {
        zai::ScopedCpuFeatureMask noF16c({.f16c = true});
        EXPECT_FALSE(zai::hasF16c());
        {
            zai::ScopedCpuFeatureMask sse({.avx = true, .avx2 = true, .fma = true, .f16c = true});
            EXPECT_FALSE(zai::hasAvx());
            EXPECT_FALSE(zai::hasAvx2Fma());
            EXPECT_FALSE(zai::hasAvxFma());
        }
        // The inner guard masked F16C too, yet its end must not lift the mask of the outer guard.
        EXPECT_FALSE(zai::hasF16c());
    }
    EXPECT_EQ(zai::hasF16c(), realF16c);

    // With maximum leaf 0 the filled leaves 1, 7 and 13 are out of reach, so the record has no
    // features.
    const zai::CpuInfo none = makeInfo(Features{.maxLeaf = 0});
    zai::ScopedCpuFeatureMask replaced(none);
    EXPECT_FALSE(zai::hasAvx());
    EXPECT_EQ(&zai::CpuInfo::instance() == &none, false);  // the guard holds its own copy
}

}  // namespace
