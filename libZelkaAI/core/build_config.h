#pragma once

// Every runtime source is compiled twice, once per namespace; the build
// defines ZAI_NS and ZAI_BUILD (a consumer defines them before including).
#if !defined(ZAI_NS) || !defined(ZAI_BUILD)
#error "define ZAI_NS and ZAI_BUILD before including runtime headers"
#endif

#include <cstdio>

// The first build reports to standard error (standard output may carry a
// host's data); the second is silent. The arguments stay type-checked in both builds.
#if ZAI_BUILD == 1
#define ZAI_PRINT(...) std::fprintf(stderr, __VA_ARGS__)
#else
#define ZAI_PRINT(...)                       \
    do {                                     \
        if (false) std::printf(__VA_ARGS__); \
    } while (0)
#endif
