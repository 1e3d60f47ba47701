/*
 * Publishes a fixed table of filters to the host and builds filter objects on request. At load,
 * createAndRegisterProvider declares the extension, then registers one provider, through which the
 * host later lists and creates filters.
 */
#include "video_process_provider.h"

#include "extension_keys.h"
#include "video_process_filter.h"

namespace qel::ext {

// Constant-initialised: a host may call the factory while the library loads.
constinit const HostExtensionRecord kExtensionTable[kExtensionCount] = {
    {kExtensionTypeBeauty, kFilterVistrel},
    {kExtensionTypeEnhance, kFilterSharpen},
    {kExtensionTypeEnhance, kFilterSdrHdr},
};

void VideoProcessProvider::listExtensions(HostExtensionRecord* records, int32_t* count) {
    // Either pointer may be null, so the count can be asked for alone; a non-null records needs
    // room for kExtensionCount entries.
    if (records)
        for (int i = 0; i < kExtensionCount; ++i) records[i] = kExtensionTable[i];
    if (count) *count = kExtensionCount;
}

IHostVideoFilter* VideoProcessProvider::createVideoFilter(const char* name) {
    // release gives up the reference taken by retain without dropping it, so it passes to the
    // caller.
    return host::HostRef<IHostVideoFilter>::retain(new VideoProcessFilter(name)).release();
}

void createAndRegisterProvider() {
    IHostExtensionRegistry* registry = hostGetExtensionRegistry();
    static constexpr int32_t kProviderInfo[3] = {1, 0, 0};
    hostDeclareProvider(kExtensionName, kProviderInfo);
    // The declaration above is made even when there is no registry.
    if (!registry) return;
    auto provider = host::HostRef<IHostFilterProvider>::retain(new VideoProcessProvider);
    registry->registerProvider(kExtensionName, provider.release());
}

}  // namespace qel::ext
