/*
 * Records the extension factories and provider declarations that an extension hands to the SDK,
 * and gives out the registry the host has set. Depending on a flag, a factory is either just
 * stored or also called during its registration.
 */
#include "host_sdk_control.h"

#include <mutex>

namespace qel::host {
namespace {

struct SdkState {
    std::mutex mutex;
    std::vector<RegisteredFactory> factories;
    std::vector<ProviderDeclaration> declarations;
    // Held without taking a reference, so whoever sets it must keep it alive.
    IHostExtensionRegistry* registry = nullptr;
    bool callFactoryAtRegistration = false;
};

SdkState& state() {
    static SdkState s;
    return s;
}

}  // namespace

const std::vector<RegisteredFactory>& registeredFactories() { return state().factories; }
const std::vector<ProviderDeclaration>& providerDeclarations() { return state().declarations; }
void setExtensionRegistry(IHostExtensionRegistry* registry) { state().registry = registry; }
void setCallFactoryAtRegistration(bool call) { state().callFactoryAtRegistration = call; }

}  // namespace qel::host

using qel::host::state;

extern "C" void hostRegisterExtensionFactory(const char* name, HostExtensionFactory factory) {
    bool callNow;
    {
        // The flag is read under the lock, but the factory runs after it is released, because a
        // factory that calls hostDeclareProvider takes the same non-recursive mutex.
        std::lock_guard lock(state().mutex);
        state().factories.push_back({name ? name : "", factory});
        callNow = state().callFactoryAtRegistration;
    }
    if (callNow && factory) factory();
}

extern "C" IHostExtensionRegistry* hostGetExtensionRegistry() { return state().registry; }

extern "C" void hostDeclareProvider(const char* name, const int32_t* info) {
    // Without info, the declaration keeps three zeros.
    qel::host::ProviderDeclaration d{name ? name : "", {0, 0, 0}};
    if (info)
        for (int i = 0; i < 3; ++i) d.info[i] = info[i];
    std::lock_guard lock(state().mutex);
    state().declarations.push_back(d);
}
