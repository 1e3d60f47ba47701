#pragma once
// The OS layer's entry points the extension calls while it loads.
#include <cstdint>

#define PXAL_EXPORT __attribute__((visibility("default")))

extern "C" {
// Negative on failure; *pxal_errno_ptr() then tells why.
PXAL_EXPORT int32_t pxal_so_register_group(const char* group, const void* address, int32_t flags, int32_t mode);
PXAL_EXPORT void pxal_log(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
PXAL_EXPORT int32_t* pxal_errno_ptr();
}

inline constexpr int32_t kPxalLogError = 4;
