// Linked into every test program that can reach GL. Under the leak checker the
// libraries GLFW and Mesa load at run time must stay mapped until exit: they
// are unloaded when GLFW shuts down, and their own small leaks then have no
// module name that the suppression list could match.
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

namespace {

__attribute__((constructor)) void pinGLDriver() {
    static const char* const kLibraries[] = {
        "libGL.so.1",
        "libEGL.so.1",
        "libGLX_mesa.so.0",
        "libX11-xcb.so.1",
        "libXcursor.so.1",
        "libXi.so.6",
        "libXinerama.so.1",
        "libXrandr.so.2",
        "libXxf86vm.so.1",
        "libXrender.so.1",
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
    };
    for (const char* library : kLibraries) dlopen(library, RTLD_NOW | RTLD_NODELETE);
}

}  // namespace
#endif
