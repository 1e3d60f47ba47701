#pragma once
// What a host program (or a test) sees of the SDK stand-in: the factories the
// extension handed over, the providers it declared, and the registry to give out.
#include <string>
#include <vector>

#include "host_sdk.h"

namespace qel::host {

struct RegisteredFactory {
    std::string name;
    HostExtensionFactory factory;
};

struct ProviderDeclaration {
    std::string name;
    int32_t info[3];
};

HOST_SDK_EXPORT const std::vector<RegisteredFactory>& registeredFactories();
HOST_SDK_EXPORT const std::vector<ProviderDeclaration>& providerDeclarations();
// What hostGetExtensionRegistry answers (null by default). Not owned.
HOST_SDK_EXPORT void setExtensionRegistry(IHostExtensionRegistry* registry);
// When set, hostRegisterExtensionFactory calls the factory before it returns,
// as a host that is already up may do.
HOST_SDK_EXPORT void setCallFactoryAtRegistration(bool call);

}  // namespace qel::host
