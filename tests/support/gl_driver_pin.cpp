// Linked into every test program that can reach GL. Under the leak checker the
// GL driver must stay mapped until exit: once GLFW shuts down, Mesa unloads it,
// and the driver's own small leaks then have no module name that the
// suppression list could match.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void pinGLDriver() {
    static const char* const kLibraries[] = {
        "libGLX_mesa.so.0",
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
    };
    for (const char* library : kLibraries) dlopen(library, RTLD_NOW | RTLD_NODELETE);
}

}  // namespace
#endif
