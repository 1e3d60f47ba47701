#pragma once
// What a host program (or a test) sees of the OS-layer stand-in.
#include <string>
#include <vector>

#include "pxal.h"

namespace qel::pxal {

struct GroupRegistration {
    std::string group;
    const void* address;
    int32_t flags;
    int32_t mode;
};

PXAL_EXPORT const std::vector<GroupRegistration>& groupRegistrations();
// Formatted lines of pxal_log, each prefixed with its level and a blank.
PXAL_EXPORT const std::vector<std::string>& logLines();
// The next pxal_so_register_group answers result and sets the error number to err.
PXAL_EXPORT void primeRegisterResult(int32_t result, int32_t err);

}  // namespace qel::pxal
