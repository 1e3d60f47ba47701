/*
 * Stands in for the OS layer by recording group registrations and log lines in one shared state,
 * which the control functions expose. A primed result steers the next registration and is then
 * used up.
 */
#include "pxal_control.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace qel::pxal {
namespace {

struct PxalState {
    std::mutex mutex;
    std::vector<GroupRegistration> registrations;
    std::vector<std::string> lines;
    int32_t nextResult = 0;
    int32_t nextErrno = 0;
    int32_t lastErrno = 0;
};

// Built on first use, so calls made during static initialisation already find it ready.
PxalState& state() {
    static PxalState s;
    return s;
}

}  // namespace

const std::vector<GroupRegistration>& groupRegistrations() { return state().registrations; }
const std::vector<std::string>& logLines() { return state().lines; }
void primeRegisterResult(int32_t result, int32_t err) {
    state().nextResult = result;
    state().nextErrno = err;
}

}  // namespace qel::pxal

using qel::pxal::state;

extern "C" int32_t pxal_so_register_group(const char* group, const void* address, int32_t flags, int32_t mode) {
    std::lock_guard lock(state().mutex);
    state().registrations.push_back({group ? group : "", address, flags, mode});
    const int32_t result = state().nextResult;
    // Primed with -1 and 5, this call returns -1 and sets the error number to 5; the next returns
    // 0 and leaves the 5 in place. The registration is recorded either way.
    if (result < 0) state().lastErrno = state().nextErrno;
    state().nextResult = 0;
    return result;
}

extern "C" void pxal_log(int32_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "[pxal %d] %s\n", level, text);
    std::lock_guard lock(state().mutex);
    state().lines.push_back(std::to_string(level) + " " + text);
}

extern "C" int32_t* pxal_errno_ptr() { return &state().lastErrno; }
