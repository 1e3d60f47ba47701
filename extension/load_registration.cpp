// What runs while the host loads the library: the OS-layer group first, then
// the extension factory.
#include "extension_keys.h"
#include "pxal.h"
#include "video_process_provider.h"

namespace qel::ext {
namespace {

// Runs before every static initialiser of the library.
__attribute__((constructor(101))) int registerModuleWithOsLayer() {
    const int32_t result =
        pxal_so_register_group(kModuleGroupName, reinterpret_cast<const void*>(&registerModuleWithOsLayer), 0, 1);
    if (result < 0) pxal_log(kPxalLogError, "so lib %s register failed, err %d.", kModuleGroupName, *pxal_errno_ptr());
    return 0;
}

struct ExtensionFactoryRegistration {
    ExtensionFactoryRegistration() { hostRegisterExtensionFactory(kExtensionName, &createAndRegisterProvider); }
};
const ExtensionFactoryRegistration registerExtensionFactoryAtLoad;

}  // namespace
}  // namespace qel::ext
